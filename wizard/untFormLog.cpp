#include "wizard/untFormLog.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

TfrmLog *frmLog = nullptr;

TfrmLog::TfrmLog(QWidget *AOwner) : TfrmBaseThemed(AOwner)
{
    setObjectName(QStringLiteral("frmLog"));
    setWindowTitle(QStringLiteral("Setup Log"));
    resize(638, 514);
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setPixelSize(11);
    setFont(font);

    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    lstLog = new QListWidget(this);
    lstLog->setObjectName(QStringLiteral("lstLog"));
    lstLog->setFrameShape(QFrame::NoFrame);
    lstLog->setFocusPolicy(Qt::NoFocus);
    root->addWidget(lstLog, 1);

    pnlBottom = new QFrame(this);
    pnlBottom->setObjectName(QStringLiteral("pnlBottom"));
    pnlBottom->setFixedHeight(40);
    pnlButtons = new QFrame(pnlBottom);
    pnlButtons->setObjectName(QStringLiteral("pnlButtons"));
    btnClose = new QPushButton(QStringLiteral("Close"), pnlButtons);
    QObject::connect(btnClose, &QPushButton::clicked, this, [this] { accept(); });
    auto *buttons = new QHBoxLayout(pnlButtons);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->addWidget(btnClose);
    auto *bottom = new QHBoxLayout(pnlBottom);
    bottom->setContentsMargins(8, 0, 8, 0);
    bottom->addStretch();
    bottom->addWidget(pnlButtons);
    root->addWidget(pnlBottom);
}

TfrmLog::~TfrmLog()
{
    if (frmLog == this)
        frmLog = nullptr;
}
