#pragma once

// Buttons driven by actions, as the forms' buttons are: the button shows the action's caption,
// enabling and check state, and a click runs the action. The button's visibility stays the
// form's own.

class QAbstractButton;
class QAction;

void LinkButtonToAction(QAbstractButton *AButton, QAction *AAction);
