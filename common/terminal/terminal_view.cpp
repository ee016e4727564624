/*
 * Feeds received bytes to a libvterm screen, paints its cells and turns key presses into bytes for
 * the line. Calls into libvterm run the callbacks in TerminalViewCallbacks before they return;
 * these keep the cursor fields and history_ in step with the screen. The scroll bar joins both
 * stores into one list: the lines of history_ first, then the live screen rows, and paintEvent
 * reads its value as the top line to draw. Code that may change history_ or the grid therefore
 * ends with updateScrollBar. Keys are not echoed here; they go only to the key handler.
 */
#include "terminal_view.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>

#include <vterm.h>

#include <algorithm>

namespace {

constexpr QRgb kDefaultForeground = qRgb(0xC0, 0xC0, 0xC0);
// Compared with cell backgrounds in paintEvent. qRgb sets alpha to 0xFF, so this black is
// 0xFF000000 and differs from the plain 0 a new Cell holds; blank cells must be given this value
// explicitly.
constexpr QRgb kDefaultBackground = qRgb(0x00, 0x00, 0x00);

// The colour is taken by value because libvterm converts in place: an indexed or default colour
// becomes RGB in the copy, and the caller's cell stays as it was.
QRgb toRgb(const VTermScreen* screen, VTermColor color)
{
    vterm_screen_convert_color_to_rgb(screen, &color);
    return qRgb(color.rgb.red, color.rgb.green, color.rgb.blue);
}

}  // namespace

// Static functions, because libvterm takes plain C function pointers. The user argument is the
// view given to vterm_screen_set_callbacks.
struct TerminalViewCallbacks {
    // The damaged rectangle is ignored and the whole viewport marked. update() only schedules a
    // repaint, so many calls during one write are merged.
    static int damage(VTermRect, void* user)
    {
        static_cast<TerminalView*>(user)->viewport()->update();
        return 1;
    }

    static int moveCursor(VTermPos pos, VTermPos, int visible, void* user)
    {
        auto* view = static_cast<TerminalView*>(user);
        view->cursorRow_ = pos.row;
        view->cursorColumn_ = pos.col;
        view->cursorVisible_ = visible != 0;
        view->viewport()->update();
        return 1;
    }

    // Only cursor visibility matters to the drawing; other properties are accepted without effect.
    static int setTermProp(VTermProp prop, VTermValue* value, void* user)
    {
        if (prop == VTERM_PROP_CURSORVISIBLE)
            static_cast<TerminalView*>(user)->cursorVisible_ = value->boolean != 0;
        return 1;
    }

    // A line leaves the top of the screen: keep it as scroll-back.
    static TerminalView::Cell toCell(const VTermScreen* screen, const VTermScreenCell& c)
    {
        TerminalView::Cell out;
        out.ch = c.chars[0];
        out.fg = toRgb(screen, c.fg);
        out.bg = toRgb(screen, c.bg);
        out.bold = c.attrs.bold;
        out.underline = c.attrs.underline != 0;
        out.reverse = c.attrs.reverse;
        return out;
    }

    // The line keeps the width the screen had when it scrolled off, so lines in history_ can
    // differ in length from columns_ and from each other. Colours are stored already converted to
    // RGB. The scroll bar is not touched here; the code that called into libvterm updates it
    // afterwards.
    static int pushLine(int cols, const VTermScreenCell* cells, void* user)
    {
        auto* view = static_cast<TerminalView*>(user);
        if (view->historyLimit_ <= 0)
            return 1;
        TerminalView::Line line(static_cast<std::size_t>(cols));
        for (int i = 0; i < cols; ++i)
            line[static_cast<std::size_t>(i)] = toCell(view->screen_, cells[i]);
        view->history_.push_back(std::move(line));
        view->trimHistory();
        return 1;
    }

    // The screen grew taller: give back the newest scroll-back line.
    static int popLine(int cols, VTermScreenCell* cells, void* user)
    {
        auto* view = static_cast<TerminalView*>(user);
        // Returning 0 tells libvterm that there is no line to give back.
        if (view->history_.empty())
            return 0;
        const TerminalView::Line line = std::move(view->history_.back());
        view->history_.pop_back();
        for (int i = 0; i < cols; ++i) {
            VTermScreenCell& c = cells[i];
            c = VTermScreenCell{};
            c.width = 1;
            // Columns beyond the stored line become empty cells in the default colours: a line
            // kept at 80 columns and returned to a screen of 100 gets 20 of them.
            TerminalView::Cell in;
            in.fg = kDefaultForeground;
            in.bg = kDefaultBackground;
            if (static_cast<std::size_t>(i) < line.size())
                in = line[static_cast<std::size_t>(i)];
            c.chars[0] = in.ch;
            c.attrs.bold = in.bold;
            c.attrs.underline = in.underline ? VTERM_UNDERLINE_SINGLE : VTERM_UNDERLINE_OFF;
            c.attrs.reverse = in.reverse;
            vterm_color_rgb(&c.fg, static_cast<uint8_t>(qRed(in.fg)), static_cast<uint8_t>(qGreen(in.fg)),
                            static_cast<uint8_t>(qBlue(in.fg)));
            vterm_color_rgb(&c.bg, static_cast<uint8_t>(qRed(in.bg)), static_cast<uint8_t>(qGreen(in.bg)),
                            static_cast<uint8_t>(qBlue(in.bg)));
        }
        return 1;
    }
};

namespace {

// The entries are positional and must follow the member order of VTermScreenCallbacks; the null
// ones are events this view does not handle. libvterm keeps the pointer, not a copy, so the table
// has to outlive every view.
const VTermScreenCallbacks kScreenCallbacks = {
    &TerminalViewCallbacks::damage,
    nullptr,
    &TerminalViewCallbacks::moveCursor,
    &TerminalViewCallbacks::setTermProp,
    nullptr,
    nullptr,
    &TerminalViewCallbacks::pushLine,
    &TerminalViewCallbacks::popLine,
};

}  // namespace

TerminalView::TerminalView(QWidget* parent) : QAbstractScrollArea(parent)
{
    vt_ = vterm_new(rows_, columns_);
    // Bytes from the line are 8-bit characters, not UTF-8.
    vterm_set_utf8(vt_, 0);
    screen_ = vterm_obtain_screen(vt_);
    vterm_screen_set_callbacks(screen_, &kScreenCallbacks, this);
    VTermColor fg;
    VTermColor bg;
    vterm_color_rgb(&fg, qRed(kDefaultForeground), qGreen(kDefaultForeground), qBlue(kDefaultForeground));
    vterm_color_rgb(&bg, qRed(kDefaultBackground), qGreen(kDefaultBackground), qBlue(kDefaultBackground));
    // Set before the reset, so that the cleared screen starts out in these colours.
    vterm_state_set_default_colors(vterm_obtain_state(vt_), &fg, &bg);
    vterm_screen_reset(screen_, 1);

    setFocusPolicy(Qt::StrongFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setFrameShape(QFrame::Panel);
    setFrameShadow(QFrame::Sunken);
    viewport()->setAutoFillBackground(false);
    viewport()->setCursor(Qt::IBeamCursor);
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    setFont(font);
    // Called explicitly because setFont raises no FontChange event when the font stays the same.
    // It may resize the terminal, so vt_ and screen_ must exist by now.
    updateCellMetrics();
    connect(verticalScrollBar(), &QScrollBar::valueChanged, viewport(), [this] { viewport()->update(); });
    updateScrollBar(true);
}

TerminalView::~TerminalView()
{
    // The screen calls back into this object while it is freed.
    vterm_screen_set_callbacks(screen_, nullptr, nullptr);
    // Also frees screen_, which belongs to vt_.
    vterm_free(vt_);
}

// The bytes are interpreted before vterm_input_write returns, so history_ is already up to date
// when the scroll bar is set. New output brings the view back to the live screen, even if the user
// had scrolled up.
void TerminalView::writeToDisplay(const char* data, std::size_t size)
{
    if (size == 0)
        return;
    vterm_input_write(vt_, data, size);
    vterm_screen_flush_damage(screen_);
    updateScrollBar(true);
    viewport()->update();
}

void TerminalView::setHistoryLimit(int lines)
{
    historyLimit_ = std::max(0, lines);
    trimHistory();
    updateScrollBar(true);
    viewport()->update();
}

// Drops from the front, where the oldest lines are: with 5 lines and a limit of 3, the first two
// go.
void TerminalView::trimHistory()
{
    while (static_cast<int>(history_.size()) > historyLimit_)
        history_.pop_front();
}

// A position outside the screen gives an empty cell in the default colours instead of an error.
TerminalView::Cell TerminalView::cellAt(int row, int col) const
{
    VTermScreenCell c;
    Cell out;
    if (!vterm_screen_get_cell(screen_, VTermPos{row, col}, &c)) {
        out.fg = kDefaultForeground;
        out.bg = kDefaultBackground;
        return out;
    }
    return TerminalViewCallbacks::toCell(screen_, c);
}

// Cells never written hold 0 and count as spaces, so "ab" on an 80-column row comes back as two
// characters.
QString TerminalView::screenLine(int row) const
{
    QString text;
    for (int col = 0; col < columns_; ++col) {
        const char32_t ch = cellAt(row, col).ch;
        text += ch == 0 ? QString(QLatin1Char(' ')) : QString::fromUcs4(&ch, 1);
    }
    while (text.endsWith(QLatin1Char(' ')))
        text.chop(1);
    return text;
}

// Judges by characters alone: a row of coloured or underlined spaces still counts as blank.
bool TerminalView::screenBlank() const
{
    for (int row = 0; row < rows_; ++row)
        if (!screenLine(row).isEmpty())
            return false;
    return true;
}

// Room for 80 by 24 cells whatever the present grid is. With cells of 8 by 16 pixels that is 640
// by 384, plus the frame and the scroll bar, which is always shown.
QSize TerminalView::sizeHint() const
{
    return {80 * cellWidth_ + verticalScrollBar()->sizeHint().width() + 2 * frameWidth(),
            24 * cellHeight_ + 2 * frameWidth()};
}

void TerminalView::updateCellMetrics()
{
    const QFontMetrics metrics(font());
    // At least 1, since fitScreenToViewport divides by both sizes.
    cellWidth_ = std::max(1, metrics.horizontalAdvance(QLatin1Char('M')));
    cellHeight_ = std::max(1, metrics.height());
    fitScreenToViewport();
}

// Only whole cells count: a viewport of 800 by 600 with cells of 8 by 16 gives 100 columns and 37
// rows, and the 8 pixels left over stay background. An unchanged grid returns early, which also
// leaves the user's scroll position alone.
void TerminalView::fitScreenToViewport()
{
    const int rows = std::max(1, viewport()->height() / cellHeight_);
    const int columns = std::max(1, viewport()->width() / cellWidth_);
    if (rows == rows_ && columns == columns_)
        return;
    rows_ = rows;
    columns_ = columns;
    // May push lines into history_ or pop them from it, so the scroll bar is recomputed
    // afterwards.
    vterm_set_size(vt_, rows_, columns_);
    vterm_screen_flush_damage(screen_);
    updateScrollBar(true);
    viewport()->update();
}

// The value is the index of the top visible line, so the maximum, historyLines, shows the live
// screen alone.
void TerminalView::updateScrollBar(bool toBottom)
{
    QScrollBar* bar = verticalScrollBar();
    const int historyLines = static_cast<int>(history_.size());
    bar->setRange(0, historyLines);
    bar->setPageStep(rows_);
    bar->setSingleStep(1);
    if (toBottom)
        bar->setValue(historyLines);
}

void TerminalView::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    fitScreenToViewport();
}

void TerminalView::changeEvent(QEvent* event)
{
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        updateCellMetrics();
}

void TerminalView::paintEvent(QPaintEvent*)
{
    QPainter painter(viewport());
    painter.fillRect(viewport()->rect(), QColor(kDefaultBackground));

    QFont normal = font();
    QFont bold = font();
    bold.setBold(true);
    const QFontMetrics metrics(normal);
    const int ascent = metrics.ascent();

    const int historyLines = static_cast<int>(history_.size());
    const int first = verticalScrollBar()->value();
    for (int v = 0; v < rows_; ++v) {
        // With 100 history lines, the bar at 90 and 24 rows, the first ten rows show history 90 to
        // 99 and the other fourteen show screen rows 0 to 13.
        const int index = first + v;
        const bool fromHistory = index < historyLines;
        const int screenRow = index - historyLines;
        const int y = v * cellHeight_;
        for (int col = 0; col < columns_; ++col) {
            Cell cell;
            if (fromHistory) {
                const Line& line = history_[static_cast<std::size_t>(index)];
                // The line was stored on a narrower screen; the rest of the row keeps the
                // background already filled in.
                if (static_cast<std::size_t>(col) >= line.size())
                    break;
                cell = line[static_cast<std::size_t>(col)];
            } else {
                cell = cellAt(screenRow, col);
            }
            QRgb fg = cell.fg;
            QRgb bg = cell.bg;
            if (cell.reverse)
                std::swap(fg, bg);
            const bool cursorHere = !fromHistory && cursorVisible_ && screenRow == cursorRow_ && col == cursorColumn_;
            // With focus the cursor is a block made by swapping the colours, so on a reversed cell
            // the two swaps cancel out. Without focus it is the outline drawn below.
            if (cursorHere && hasFocus())
                std::swap(fg, bg);
            const QRect box(col * cellWidth_, y, cellWidth_, cellHeight_);
            if (bg != kDefaultBackground || (cursorHere && hasFocus()))
                painter.fillRect(box, QColor(bg));
            // Empty cells (0) and spaces have no glyph to draw.
            if (cell.ch > 0x20) {
                painter.setFont(cell.bold ? bold : normal);
                painter.setPen(QColor(fg));
                painter.drawText(box.left(), y + ascent, QString::fromUcs4(&cell.ch, 1));
            }
            if (cell.underline) {
                painter.setPen(QColor(fg));
                painter.drawLine(box.left(), y + ascent + 1, box.right(), y + ascent + 1);
            }
            if (cursorHere && !hasFocus()) {
                painter.setPen(QColor(kDefaultForeground));
                // A one-pixel pen draws one pixel beyond the rectangle's width and height;
                // shrinking it keeps the outline inside the cell.
                painter.drawRect(box.adjusted(0, 0, -1, -1));
            }
        }
    }
}

void TerminalView::keyPressEvent(QKeyEvent* event)
{
    Bytes bytes;
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter: bytes = {0x0D}; break;
    case Qt::Key_Backspace: bytes = {0x08}; break;
    case Qt::Key_Delete: bytes = {0x7F}; break;
    case Qt::Key_Escape: bytes = {0x1B}; break;
    case Qt::Key_Up: bytes = {0x1B, '[', 'A'}; break;
    case Qt::Key_Down: bytes = {0x1B, '[', 'B'}; break;
    case Qt::Key_Right: bytes = {0x1B, '[', 'C'}; break;
    case Qt::Key_Left: bytes = {0x1B, '[', 'D'}; break;
    default: {
        const QString text = event->text();
        // Characters above FF have no single byte and are dropped: é goes out as E9, the euro sign
        // not at all.
        for (const QChar ch : text)
            if (ch.unicode() <= 0xFF)
                bytes.push_back(static_cast<std::uint8_t>(ch.unicode()));
        // Some platforms give no text for control chords: Ctrl+A is 01.
        if (bytes.empty() && (event->modifiers() & Qt::ControlModifier) && event->key() >= Qt::Key_A
            && event->key() <= Qt::Key_Z)
            bytes.push_back(static_cast<std::uint8_t>(event->key() - Qt::Key_A + 1));
        break;
    }
    }
    // Keys that yield no bytes, such as Shift alone, go to the base class, as does everything
    // while no handler is set; the arrow keys can then scroll the view.
    if (bytes.empty() || !keyHandler_) {
        QAbstractScrollArea::keyPressEvent(event);
        return;
    }
    keyHandler_(bytes);
    event->accept();
}

// The cursor's shape depends on the focus, so gaining or losing it needs a repaint.
void TerminalView::focusInEvent(QFocusEvent* event)
{
    QAbstractScrollArea::focusInEvent(event);
    viewport()->update();
}

void TerminalView::focusOutEvent(QFocusEvent* event)
{
    QAbstractScrollArea::focusOutEvent(event);
    viewport()->update();
}
