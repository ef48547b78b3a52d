#pragma once

// The log form: the worker's log lines above a button band.

#include "wizard/untFormBaseThemed.h"

class QFrame;
class QListWidget;
class QPushButton;

class TfrmLog : public TfrmBaseThemed {
public:
    explicit TfrmLog(QWidget *AOwner = nullptr);
    ~TfrmLog() override;

    QListWidget *lstLog = nullptr;
    QFrame *pnlBottom = nullptr;
    QFrame *pnlButtons = nullptr;
    QPushButton *btnClose = nullptr;
};

extern TfrmLog *frmLog;
