#include "preflight_file_dialog.h"

#include "check_report.h"

bool PreflightFileDialog::showOpen()
{
    input_.reset();
    if (!dialog_.showOpen())
        return false;
    path_ = dialog_.fileName();
    if (path_.empty())
        return true;
    input_ = readChosen(path_);
    if (!checking_)
        return true;
    const CheckedFile checked = checkInput(path_, *input_, mode_, iramStart_);
    if (!checked.check || checked.check->clean() || confirm_(path_, *checked.check))
        return true;
    input_.reset();
    return false;
}

FileContents PreflightFileDialog::read(const std::string& path)
{
    // The engine asks only for the file this dialog chose; any other is read
    // now rather than refused.
    if (!input_ || path != path_) {
        path_ = path;
        input_ = readChosen(path);
    }
    if (!input_->ok())
        return { std::nullopt, inputFailure(path, *input_) };
    return { std::string_view(input_->bytes), {} };
}

InputFile PreflightFileDialog::readChosen(const std::string& path) const
{
    // The window cannot take a signal: a deadline ends the wait instead.
    const auto deadline = std::chrono::steady_clock::now() + feedWait_;
    return readInputFile(path, [deadline] { return std::chrono::steady_clock::now() >= deadline; });
}
