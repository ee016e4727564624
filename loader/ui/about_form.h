#pragma once

#include <QWidget>

class QPushButton;

// The about box. Its "Close" button and its close box only hide it.
class AboutForm final : public QWidget {
public:
    explicit AboutForm(QWidget* parent = nullptr);

    // Shows the box beside `mainWindow`, on the same screen.
    void showBeside(const QWidget& mainWindow);

private:
    QPushButton* Command1 = nullptr;
};
