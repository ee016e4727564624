/*
 * Routes each way of dismissing the dialog into one cancel handler.
 */
#include "progress_dialog.h"

#include <QCloseEvent>

ProgressDialog::ProgressDialog(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint
                          | Qt::MSWindowsFixedSizeDialogHint)
{
    setModal(true);
}

void ProgressDialog::cancel()
{
    if (cancel_)
        cancel_();
}

void ProgressDialog::reject()
{
    // Escape counts as Cancel.
    cancel();
}

// Ignoring the event keeps Qt from hiding the window itself, which leaves that decision to the
// handler.
void ProgressDialog::closeEvent(QCloseEvent* event)
{
    if (!cancel_)
        return QDialog::closeEvent(event);
    // The close button counts as Cancel.
    event->ignore();
    cancel_();
}
