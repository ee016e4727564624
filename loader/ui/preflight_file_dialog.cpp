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
    input_ = readInputFile(path_);
    const CheckedFile checked = checkInput(path_, *input_, mode_);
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
        input_ = readInputFile(path);
    }
    if (!input_->ok())
        return { std::nullopt, inputFailure(path, *input_) };
    return { std::string_view(input_->bytes), {} };
}
