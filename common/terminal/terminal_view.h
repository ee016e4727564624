#pragma once

#include "bytes.h"

#include <QAbstractScrollArea>
#include <QString>

#include <deque>
#include <functional>
#include <vector>

struct VTerm;
struct VTermScreen;

// The terminal display: a libvterm screen drawn cell by cell in a monospace
// font, with a scroll-back of the lines that leave the top. Bytes shown are
// 8-bit (no UTF-8 decoding), as they come from the line.
class TerminalView : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit TerminalView(QWidget* parent = nullptr);
    ~TerminalView() override;

    // Interprets the bytes as terminal output (cursor moves, erase, colours).
    void writeToDisplay(const char* data, std::size_t size);
    void writeToDisplay(const QByteArray& data) { writeToDisplay(data.constData(), static_cast<std::size_t>(data.size())); }

    // Lines of scroll-back kept; 0 drops the lines kept so far.
    void setHistoryLimit(int lines);
    int historyLimit() const { return historyLimit_; }
    int historySize() const { return static_cast<int>(history_.size()); }

    // Bytes for the line when the user types: text as Latin-1, Enter CR,
    // Backspace 08, arrows ESC [ A..D.
    void setKeyHandler(std::function<void(const Bytes&)> handler) { keyHandler_ = std::move(handler); }

    int screenRows() const { return rows_; }
    // The text of one screen row, trailing blanks removed.
    QString screenLine(int row) const;
    bool screenBlank() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    struct Cell {
        char32_t ch = 0;
        QRgb fg = 0;
        QRgb bg = 0;
        bool bold = false;
        bool underline = false;
        bool reverse = false;
    };
    using Line = std::vector<Cell>;

    // libvterm's screen callbacks, defined beside the implementation.
    friend struct TerminalViewCallbacks;

    Cell cellAt(int row, int col) const;
    void fitScreenToViewport();
    void updateScrollBar(bool toBottom);
    void trimHistory();
    void updateCellMetrics();

    VTerm* vt_ = nullptr;
    VTermScreen* screen_ = nullptr;
    int rows_ = 24;
    int columns_ = 80;
    int cursorRow_ = 0;
    int cursorColumn_ = 0;
    bool cursorVisible_ = true;
    int cellWidth_ = 8;
    int cellHeight_ = 16;
    int historyLimit_ = 500;
    std::deque<Line> history_;
    std::function<void(const Bytes&)> keyHandler_;
};
