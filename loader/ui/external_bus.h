#pragma once

#include "config_file.h"
#include "download_settings.h"
#include "file_dialog.h"

#include <QWidget>

#include <array>
#include <chrono>

class QAction;
class QCheckBox;
class QLabel;
class QLineEdit;
class QMenu;
class QMenuBar;
class QRadioButton;

// The download-settings window. It edits the texts of the registers, the IRAM
// start and the jump target, loads and saves them as a configuration file and
// commits them into the model with "OK and Finish". Only the choice between
// jump and software reset reaches the model at once.
class ExternalBus final : public QWidget {
    Q_OBJECT
public:
    ExternalBus(DownloadSettings& settings, FileDialog& D2, QWidget* parent = nullptr);

    // Menu items of " &File ".
    void load__Click();
    void save__Click();
    void ok__Click();

    // The window's texts, check boxes and option as they stand.
    SettingsForm form() const;
    bool changed() const { return changed_; }
    // How long "Load" waits for a configuration file that does not end.
    void setReadWait(std::chrono::milliseconds wait) { readWait_ = wait; }

    static constexpr const char* kFileError = "File   E  R  R  O  R  !";
    static constexpr const char* kRangeError = "Out of Range   E  R  R  O  R  !";
    static constexpr const char* kNotSaved = " You did not save your changes !";

signals:
    // The main window is to be shown and enabled again. `discarded`: the
    // window was closed with its close box and is deleted; the next opening
    // rebuilds it from the model.
    void givenBack(bool discarded);

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildControls();
    void Form_Load();
    // Sets every control that differs from `form`; each change is an edit.
    void setForm(const SettingsForm& form);
    void edit();
    void chipSelectChanged(int row, bool checked);
    void Jump__Click();
    void Reset__Click();
    void showBanner(const char* text);
    QLineEdit* box(FormField field) const;

    DownloadSettings& settings_;
    FileDialog& D2_;
    bool changed_ = false;
    std::chrono::milliseconds readWait_ { 5000 };

    QMenuBar* menuBar_ = nullptr;
    QMenu* file_ = nullptr;
    QAction* load_ = nullptr;
    QAction* save_ = nullptr;
    QAction* ok_ = nullptr;
    QLabel* fileanzeige = nullptr;
    std::array<QLineEdit*, 13> boxes_ {}; // indexed by FormField
    std::array<QCheckBox*, 5> Check_ {}; // 1 to 4 used
    QRadioButton* Jump_ = nullptr;
    QRadioButton* Reset_ = nullptr;
    QLabel* error_ = nullptr;
};
