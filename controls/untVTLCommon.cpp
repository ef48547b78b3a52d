/*
 * Walks a tree list in tree order, from its top or just past a given node, and returns the first
 * node holding the wanted data object.
 */
#include "controls/untVTLCommon.h"

#include "controls/TreeList.h"

plat::TreeListNode *FindNodeByData(plat::TreeList *ATreeList, const TObject *AData, plat::TreeListNode *ANode, bool AFocus)
{
    if (!ATreeList)
        return nullptr;
    // The walk begins after ANode, so passing the last hit back in finds the next one; it does not
    // wrap round to the top.
    for (plat::TreeListNode *node = ANode ? ANode->GetNext() : ATreeList->TopNode(); node; node = node->GetNext())
        if (node->Data() == AData) {
            if (AFocus) {
                node->SetFocused(true);
                node->MakeVisible();
            }
            return node;
        }
    return nullptr;
}
