#pragma once

// What the shared library's tree lists have in common: their options and the search of a node
// by its data object.

#include <set>

class TObject;

namespace plat {
class TreeList;
class TreeListNode;
} // namespace plat

// zvoHighlightChildNodes and zvoUpdateSelected are kept in the options but change nothing.
enum TZelVTLOption { zvoFreeOnDelete, zvoHighlightChildNodes, zvoShowHorzGridLines, zvoShowVertGridLines, zvoUpdateSelected };
using TZelVTLOptions = std::set<TZelVTLOption>;

// The first node after ANode in tree order (through collapsed nodes too), or from the first
// node when ANode is none, whose data is AData; with AFocus the node found is focused and
// scrolled into view. Never ANode itself.
plat::TreeListNode *FindNodeByData(plat::TreeList *ATreeList, const TObject *AData, plat::TreeListNode *ANode, bool AFocus);
