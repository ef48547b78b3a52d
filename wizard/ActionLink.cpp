#include "wizard/ActionLink.h"

#include <QAbstractButton>
#include <QAction>

namespace {

void ShowAction(QAbstractButton *AButton, const QAction *AAction)
{
    AButton->setText(AAction->text());
    AButton->setEnabled(AAction->isEnabled());
    AButton->setCheckable(AAction->isCheckable());
    if (AAction->isCheckable())
        AButton->setChecked(AAction->isChecked());
    AButton->setToolTip(AAction->toolTip() == AAction->text() ? QString() : AAction->toolTip());
}

} // namespace

void LinkButtonToAction(QAbstractButton *AButton, QAction *AAction)
{
    ShowAction(AButton, AAction);
    QObject::connect(AAction, &QAction::changed, AButton, [AButton, AAction] { ShowAction(AButton, AAction); });
    // A check box has already toggled itself when it reports the click; the action then toggles
    // its own state to the same value, and the button shows the action's state afterwards.
    QObject::connect(AButton, &QAbstractButton::clicked, AAction, [AButton, AAction] {
        if (AAction->isEnabled())
            AAction->trigger();
        ShowAction(AButton, AAction);
    });
}
