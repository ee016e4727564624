/*
 * Builds a small fixed-size about window and places it next to the main window. The constructor
 * creates the widgets once; closing merely hides them, so showBeside() can be called again and
 * works out the position afresh each time.
 */
#include "about_form.h"

#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>

AboutForm::AboutForm(QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("AboutForm"));
    setWindowTitle(QStringLiteral("HALVORN  Quellmark "));
    setAutoFillBackground(true);
    QPalette colours = palette();
    colours.setColor(QPalette::Window, QColor(0xC0, 0xFF, 0xC0));
    setPalette(colours);

    auto* layout = new QVBoxLayout(this);
    // Ties the window to the layout's size hint, so the user cannot resize it.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    layout->setContentsMargins(36, 24, 36, 20);
    layout->setSpacing(14);

    auto* version = new QLabel(QStringLiteral("Version 2.0"), this);
    QFont large = font();
    large.setBold(true);
    large.setPointSizeF(large.pointSizeF() * 2.0);
    version->setFont(large);
    version->setAlignment(Qt::AlignCenter);
    layout->addWidget(version);

    auto* modified = new QLabel(QStringLiteral("last modification:  February 1998"), this);
    QFont bold = font();
    bold.setBold(true);
    modified->setFont(bold);
    modified->setAlignment(Qt::AlignCenter);
    layout->addWidget(modified);

    Command1 = new QPushButton(QStringLiteral("Close"), this);
    Command1->setObjectName(QStringLiteral("Command1"));
    Command1->setStyleSheet(QStringLiteral(
        "QPushButton { background-color: #00C000; border: 2px outset #008000; padding: 5px 26px; }"
        "QPushButton:pressed { border-style: inset; }"));
    Command1->setDefault(true);
    layout->addWidget(Command1, 0, Qt::AlignHCenter);
    connect(Command1, &QPushButton::clicked, this, &QWidget::hide);
}

void AboutForm::showBeside(const QWidget& mainWindow)
{
    // Before the first show the widget does not yet have its layout's size, and the placement
    // below relies on width() and height().
    adjustSize();
    const QRect main = mainWindow.frameGeometry();
    QPoint place(main.right() + 8, main.top());
    if (const QScreen* screen = mainWindow.screen()) {
        const QRect area = screen->availableGeometry();
        // No room on the right: overlap the main window's right edge instead.
        if (place.x() + width() > area.right())
            place.setX(std::max(area.left(), area.right() - width()));
        // The inner max keeps the upper bound from falling below the lower one when the box is
        // taller than the screen area; std::clamp is undefined for such bounds.
        place.setY(std::clamp(place.y(), area.top(), std::max(area.top(), area.bottom() - height())));
    }
    move(place);
    show();
    // A box that is already visible may lie behind other windows, and show() alone would not bring
    // it forward.
    raise();
}
