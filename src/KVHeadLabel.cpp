#include "KVHeadLabel.h"

#include <QCursor>
#include <QEvent>
#include <QFontMetrics>
#include <QMetaMethod>
#include <QMouseEvent>
#include <QPainter>
#include <QWindow>

#include <algorithm>
#include <cstdlib>
#include <iterator>

namespace {

// Windows system colour indices, mapped to the palette role that plays the same part.
QColor SystemColor(int index, const QPalette &palette)
{
    using R = QPalette::ColorRole;
    struct TEntry {
        QPalette::ColorGroup Group;
        R Role;
    };
    static const TEntry Table[] = {
        {QPalette::Active, R::Button},            // 0 scroll bar
        {QPalette::Active, R::Window},            // 1 desktop
        {QPalette::Active, R::Highlight},         // 2 active caption
        {QPalette::Inactive, R::Highlight},       // 3 inactive caption
        {QPalette::Active, R::Base},              // 4 menu
        {QPalette::Active, R::Base},              // 5 window
        {QPalette::Active, R::Shadow},            // 6 window frame
        {QPalette::Active, R::WindowText},        // 7 menu text
        {QPalette::Active, R::WindowText},        // 8 window text
        {QPalette::Active, R::HighlightedText},   // 9 caption text
        {QPalette::Active, R::Window},            // 10 active border
        {QPalette::Inactive, R::Window},          // 11 inactive border
        {QPalette::Active, R::Mid},               // 12 application workspace
        {QPalette::Active, R::Highlight},         // 13 highlight
        {QPalette::Active, R::HighlightedText},   // 14 highlight text
        {QPalette::Active, R::Button},            // 15 button face
        {QPalette::Active, R::Dark},              // 16 button shadow
        {QPalette::Disabled, R::Text},            // 17 grey text
        {QPalette::Active, R::ButtonText},        // 18 button text
        {QPalette::Inactive, R::HighlightedText}, // 19 inactive caption text
        {QPalette::Active, R::Light},             // 20 button highlight
        {QPalette::Active, R::Shadow},            // 21 3D dark shadow
        {QPalette::Active, R::Midlight},          // 22 3D light
        {QPalette::Active, R::ToolTipText},       // 23 info text
        {QPalette::Active, R::ToolTipBase},       // 24 info background
        {QPalette::Active, R::NoRole},            // 25 unused
        {QPalette::Active, R::Link},              // 26 hot light
        {QPalette::Active, R::Highlight},         // 27 active caption gradient
        {QPalette::Inactive, R::Highlight},       // 28 inactive caption gradient
        {QPalette::Active, R::Highlight},         // 29 menu highlight
        {QPalette::Active, R::Window},            // 30 menu bar
    };
    if (index < 0 || index >= int(std::size(Table)) || Table[index].Role == R::NoRole)
        return QColor(Qt::black); // what the system reports for an unknown index
    return palette.color(Table[index].Group, Table[index].Role);
}

int Red(TColor c)
{
    return c & 0xFF;
}
int Green(TColor c)
{
    return (c >> 8) & 0xFF;
}
int Blue(TColor c)
{
    return (c >> 16) & 0xFF;
}

// Channel value i of a ramp of n steps. The exact quotient is truncated: floating point would
// now and then land one below a whole number.
int RampChannel(int from, int to, int i, int n, int roundBit)
{
    const int v = (from * (n - i) + to * i) / n;
    return (v >> roundBit) << roundBit;
}

TColor RampColor(TColor from, TColor to, int i, int n, int roundBit)
{
    return RampChannel(Red(from), Red(to), i, n, roundBit) +
           256 * RampChannel(Green(from), Green(to), i, n, roundBit) +
           65536 * RampChannel(Blue(from), Blue(to), i, n, roundBit);
}

constexpr int SubCaptionFitReserve = 8;
const QString EllipsisText = QStringLiteral("...");
const QString EllipsisReserve = QStringLiteral("... ");

QFont Unsmoothed(QFont font)
{
    // Pixel-exact text: no grey edge pixels that depend on the rasteriser.
    font.setStyleStrategy(QFont::NoAntialias);
    return font;
}

} // namespace

TColor ColorToRGB(TColor color, const QPalette &palette)
{
    if ((quint32(color) & 0xFF000000u) == 0xFF000000u)
        return FromQColor(SystemColor(color & 0xFF, palette));
    return color & 0xFFFFFF;
}

QColor ToQColor(TColor color, const QPalette &palette)
{
    const TColor rgb = ColorToRGB(color, palette);
    return QColor(Red(rgb), Green(rgb), Blue(rgb));
}

TColor FromQColor(const QColor &color)
{
    const QColor c = color.toRgb();
    return c.red() + 256 * c.green() + 65536 * c.blue();
}

int MulDiv(int a, int b, int c)
{
    if (c == 0)
        return -1;
    const qint64 product = qint64(a) * b;
    const bool negative = (product < 0) != (c < 0);
    const qint64 num = product < 0 ? -product : product;
    const qint64 den = c < 0 ? -qint64(c) : qint64(c);
    const qint64 q = (2 * num + den) / (2 * den);
    return int(negative ? -q : q);
}

// ---------------------------------------------------------------------------------------------

TKVHeadLabel::TKVHeadLabel(QWidget *parent)
    : QWidget(parent), m_Gradient(std::make_unique<TGradient>(*this)),
      m_SubCaption(std::make_unique<TSubCaption>(*this))
{
    resize(65, 17);
    // Every pixel is painted, so the parent need not paint underneath first.
    setAttribute(Qt::WA_OpaquePaintEvent);

    QFont initial(QStringLiteral("Arial"));
    initial.setPointSize(10);
    initial.setBold(true);
    m_SettingOwnFont = true;
    setFont(initial);
    m_SettingOwnFont = false;
    m_CaptionFont = font();

    m_ParentFont = true;
    InheritParentFont();
    WatchParent();
}

TKVHeadLabel::~TKVHeadLabel()
{
    if (m_WatchedParent)
        m_WatchedParent->removeEventFilter(this);
}

// --- settings --------------------------------------------------------------------------------

void TKVHeadLabel::SetAlignment(TTextAlignmt value)
{
    if (!m_SubCaption->Caption().isEmpty() && value != taLeft)
        return;
    m_Alignment = value;
    update();
}

void TKVHeadLabel::SetAlign(TAlign value)
{
    if (value == m_Align)
        return;
    m_Align = value;
    if (value == alClient)
        m_AutoBounds = false;
    Realign();
}

void TKVHeadLabel::SetAutoBounds(bool value)
{
    if (value == m_AutoBounds || (value && m_Align == alClient))
        return;
    m_AutoBounds = value;
    if (value)
        AdjustAutoBounds();
}

void TKVHeadLabel::SetBoundLines(TBoundLines value)
{
    if (value == m_BoundLines)
        return;
    m_BoundLines = value;
    update();
}

void TKVHeadLabel::SetBoundColor(TColor value)
{
    if (value == m_BoundColor)
        return;
    m_BoundColor = value;
    update();
}

void TKVHeadLabel::SetFormMove(bool value)
{
    // There is no form designer at run time, so no question about docking at the top.
    m_FormMove = value;
}

bool TKVHeadLabel::SetGlyph(const QImage &picture)
{
    if (picture.cacheKey() == m_Glyph.cacheKey() && picture.isNull() == m_Glyph.isNull())
        return true;
    m_Glyph = picture;
    const bool inRange = UpdateNumGlyphs();
    // The picture changed even when its shape is out of range, so the screen follows it.
    update();
    ResizeIfAutoBounds();
    return inRange;
}

void TKVHeadLabel::SetGlyphMode(TGlyphMode value)
{
    if (value == m_GlyphMode)
        return;
    m_GlyphMode = value;
    update();
}

void TKVHeadLabel::SetMargin(int value)
{
    value = std::clamp(value, 0, 255);
    if (value == m_Margin)
        return;
    m_Margin = value;
    update();
    ResizeIfAutoBounds();
}

void TKVHeadLabel::SetNumGlyphs(int value)
{
    m_NumGlyphs = std::clamp(value, NumGlyphsMin, NumGlyphsMax);
    update();
}

void TKVHeadLabel::SetSpacing(int value)
{
    value = std::clamp(value, 0, 255);
    if (value == m_Spacing)
        return;
    m_Spacing = value;
    update();
    ResizeIfAutoBounds();
}

void TKVHeadLabel::SetRoundBit(int value)
{
    m_RoundBit = std::clamp(value, 0, RoundBitMax);
    update();
}

void TKVHeadLabel::SetCaption(const QString &value)
{
    if (value == m_Caption)
        return;
    m_Caption = value;
    update();
    ResizeIfAutoBounds();
}

void TKVHeadLabel::SetParentFont(bool value)
{
    if (value == m_ParentFont)
        return;
    m_ParentFont = value;
    InheritParentFont();
}

int TKVHeadLabel::GradientColorSteps() const
{
    return m_Gradient->ColorSteps();
}
void TKVHeadLabel::SetGradientColorSteps(int value)
{
    m_Gradient->SetColorSteps(value);
}
TColor TKVHeadLabel::GradientEndColor() const
{
    return m_Gradient->EndColor();
}
void TKVHeadLabel::SetGradientEndColor(TColor value)
{
    m_Gradient->SetEndColor(value);
}
TColor TKVHeadLabel::GradientStartColor() const
{
    return m_Gradient->StartColor();
}
void TKVHeadLabel::SetGradientStartColor(TColor value)
{
    m_Gradient->SetStartColor(value);
}
TKVHeadLabel::TGradientStyle TKVHeadLabel::GradientStyle() const
{
    return m_Gradient->Style();
}
void TKVHeadLabel::SetGradientStyle(TGradientStyle value)
{
    m_Gradient->SetStyle(value);
}
QString TKVHeadLabel::SubCaptionCaption() const
{
    return m_SubCaption->Caption();
}
void TKVHeadLabel::SetSubCaptionCaption(const QString &value)
{
    m_SubCaption->SetCaption(value);
}
TColor TKVHeadLabel::SubCaptionColor() const
{
    return m_SubCaption->Color();
}
void TKVHeadLabel::SetSubCaptionColor(TColor value)
{
    m_SubCaption->SetColor(value);
}
bool TKVHeadLabel::SubCaptionEllipsis() const
{
    return m_SubCaption->Ellipsis();
}
void TKVHeadLabel::SetSubCaptionEllipsis(bool value)
{
    m_SubCaption->SetEllipsis(value);
}
int TKVHeadLabel::SubCaptionSize() const
{
    return m_SubCaption->Size();
}
void TKVHeadLabel::SetSubCaptionSize(int value)
{
    m_SubCaption->SetSize(value);
}
int TKVHeadLabel::SubCaptionMargin() const
{
    return m_SubCaption->Margin();
}
void TKVHeadLabel::SetSubCaptionMargin(int value)
{
    m_SubCaption->SetMargin(value);
}
TKVHeadLabel::TFontStyles TKVHeadLabel::SubCaptionStyle() const
{
    return m_SubCaption->Style();
}
void TKVHeadLabel::SetSubCaptionStyle(TFontStyles value)
{
    m_SubCaption->SetStyle(value);
}

QFont TKVHeadLabel::CaptionFont() const
{
    return Unsmoothed(m_CaptionFont);
}

QFont TKVHeadLabel::SubCaptionFont() const
{
    QFont f = CaptionFont();
    f.setPointSize(m_SubCaption->Size());
    const TFontStyles style = m_SubCaption->Style();
    f.setBold(style.testFlag(fsBold));
    f.setItalic(style.testFlag(fsItalic));
    f.setUnderline(style.testFlag(fsUnderline));
    f.setStrikeOut(style.testFlag(fsStrikeOut));
    return f;
}

// --- sizing ----------------------------------------------------------------------------------

void TKVHeadLabel::ResizeIfAutoBounds()
{
    if (m_AutoBounds)
        AdjustAutoBounds();
}

// Measures in the caption font, the font painting measures the caption's fit in, so that a
// control sized here always shows its caption whole. The height also makes room for the
// sub-caption in its own (possibly larger) font.
void TKVHeadLabel::AdjustAutoBounds()
{
    if (m_Align == alClient)
        return;
    const int gw = m_Glyph.isNull() ? 0 : m_Glyph.width();
    const int gh = m_Glyph.isNull() ? 0 : m_Glyph.height();
    const QFontMetrics metrics(CaptionFont(), this);
    const QString sub = GetSubCaptionText();

    int h = metrics.height();
    if (!sub.isEmpty())
        h = std::max(h, QFontMetrics(SubCaptionFont(), this).height());
    h = std::max(h, gh);

    const int extraX =
        (m_BoundLines.testFlag(blLeft) ? 1 : 0) + (m_BoundLines.testFlag(blRight) ? 1 : 0);
    const int extraY =
        (m_BoundLines.testFlag(blTop) ? 1 : 0) + (m_BoundLines.testFlag(blBottom) ? 1 : 0);

    int w = width();
    int newH = height();
    if (m_Align == alNone || m_Align == alLeft || m_Align == alRight)
        w = metrics.horizontalAdvance(m_Caption) + m_Margin + gw + m_Spacing +
            metrics.horizontalAdvance(sub) + m_SubCaption->Margin() +
            metrics.horizontalAdvance(EllipsisReserve) + extraX;
    if (m_Align == alNone || m_Align == alTop || m_Align == alBottom)
        newH = h + extraY;
    resize(w, newH);
    Realign();
}

bool TKVHeadLabel::UpdateNumGlyphs()
{
    int count = 1;
    if (!m_Glyph.isNull() && m_Glyph.width() % m_Glyph.height() == 0)
        count = m_Glyph.width() / m_Glyph.height();
    if (count > NumGlyphsMax) {
        Q_EMIT GlyphRangeError(count);
        return false;
    }
    SetNumGlyphs(count);
    return true;
}

// The docked alignments take the parent's whole client width (top, bottom) or height (left,
// right) and keep their own other dimension; alClient takes the whole client area.
void TKVHeadLabel::Realign()
{
    QWidget *parent = parentWidget();
    if (!parent || isWindow())
        return;
    const QRect area = parent->contentsRect();
    switch (m_Align) {
    case alTop:
        setGeometry(area.left(), area.top(), area.width(), height());
        break;
    case alBottom:
        setGeometry(area.left(), area.bottom() + 1 - height(), area.width(), height());
        break;
    case alLeft:
        setGeometry(area.left(), area.top(), width(), area.height());
        break;
    case alRight:
        setGeometry(area.right() + 1 - width(), area.top(), width(), area.height());
        break;
    case alClient:
        setGeometry(area);
        break;
    case alNone:
    case alCustom:
        break;
    }
}

void TKVHeadLabel::WatchParent()
{
    QWidget *parent = isWindow() ? nullptr : parentWidget();
    if (parent == m_WatchedParent)
        return;
    if (m_WatchedParent)
        m_WatchedParent->removeEventFilter(this);
    m_WatchedParent = parent;
    if (parent)
        parent->installEventFilter(this);
}

void TKVHeadLabel::InheritParentFont()
{
    // An empty font resolves nothing of its own, so the widget follows its parent's font.
    if (m_ParentFont && parentWidget()) {
        m_SettingOwnFont = true;
        setFont(QFont());
        m_SettingOwnFont = false;
    }
}

// --- mouse -----------------------------------------------------------------------------------

bool TKVHeadLabel::IsInGlyphColumn(int x) const
{
    return !m_Glyph.isNull() && m_Margin <= x && x <= m_Margin + m_Glyph.width();
}

bool TKVHeadLabel::IsMouseOnGlyph() const
{
    if (m_Glyph.isNull())
        return false;
    return IsInGlyphColumn(mapFromGlobal(QCursor::pos()).x());
}

void TKVHeadLabel::SetSystemMoveStarter(TSystemMoveStarter starter)
{
    m_SystemMoveStarter = std::move(starter);
}

void TKVHeadLabel::Click(bool onGlyph)
{
    if (onGlyph && isSignalConnected(QMetaMethod::fromSignal(&TKVHeadLabel::OnGlyphClick)))
        Q_EMIT OnGlyphClick(this);
    else
        Q_EMIT OnClick(this);
}

void TKVHeadLabel::mousePressEvent(QMouseEvent *e)
{
    e->accept();
    if (m_MoveState == TMoveState::System)
        FinishFormMove(e->position().toPoint()); // the system move ended unnoticed
    if (e->button() != Qt::LeftButton)
        return;
    if (!m_FormMove) {
        Click(IsInGlyphColumn(e->position().toPoint().x()));
        return;
    }
    // The click waits for the end of the move; by then the press point may lie elsewhere.
    QWidget *form = window();
    QWindow *handle = form->windowHandle();
    const bool systemMove =
        handle && (m_SystemMoveStarter ? m_SystemMoveStarter(handle) : handle->startSystemMove());
    if (systemMove) {
        // The window system keeps the pointer during the move; the first mouse event that
        // reaches the control again means the button has been released.
        m_MoveState = TMoveState::System;
        m_TrackingBeforeMove = hasMouseTracking();
        setMouseTracking(true);
    } else {
        m_MoveState = TMoveState::Manual;
        m_DragStartGlobal = e->globalPosition().toPoint();
        m_DragStartWindowPos = form->pos();
    }
}

void TKVHeadLabel::mouseMoveEvent(QMouseEvent *e)
{
    e->accept();
    if (m_MoveState == TMoveState::Manual && (e->buttons() & Qt::LeftButton)) {
        window()->move(m_DragStartWindowPos + (e->globalPosition().toPoint() - m_DragStartGlobal));
    } else if (m_MoveState == TMoveState::System) {
        FinishFormMove(e->position().toPoint());
    }
}

void TKVHeadLabel::mouseReleaseEvent(QMouseEvent *e)
{
    e->accept();
    if (m_MoveState != TMoveState::None && e->button() == Qt::LeftButton)
        FinishFormMove(e->position().toPoint());
}

void TKVHeadLabel::FinishFormMove(const QPoint &local)
{
    if (m_MoveState == TMoveState::System)
        setMouseTracking(m_TrackingBeforeMove);
    m_MoveState = TMoveState::None;
    Click(IsInGlyphColumn(local.x()));
}

void TKVHeadLabel::mouseDoubleClickEvent(QMouseEvent *e)
{
    // Deliberately not the press handler: the second press of a double-click gives only the
    // double-click event, and never moves the window.
    e->accept();
    if (e->button() != Qt::LeftButton)
        return;
    const bool onGlyph = IsInGlyphColumn(e->position().toPoint().x());
    if (onGlyph && isSignalConnected(QMetaMethod::fromSignal(&TKVHeadLabel::OnGlyphDblClick)))
        Q_EMIT OnGlyphDblClick(this);
    else
        Q_EMIT OnDblClick(this);
}

// --- events ----------------------------------------------------------------------------------

bool TKVHeadLabel::event(QEvent *e)
{
    const bool result = QWidget::event(e);
    if (e->type() == QEvent::ParentChange) {
        WatchParent();
        InheritParentFont();
        Realign();
    }
    return result;
}

bool TKVHeadLabel::eventFilter(QObject *watched, QEvent *e)
{
    if (watched == m_WatchedParent && e->type() == QEvent::Resize)
        Realign();
    return QWidget::eventFilter(watched, e);
}

void TKVHeadLabel::changeEvent(QEvent *e)
{
    QWidget::changeEvent(e);
    if (e->type() == QEvent::FontChange) {
        // A font given from outside ends the following of the parent's font.
        if (!m_SettingOwnFont && testAttribute(Qt::WA_SetFont))
            m_ParentFont = false;
        m_CaptionFont = font();
        update();
    }
}

// --- painting --------------------------------------------------------------------------------

void TKVHeadLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    Paint(painter);
}

void TKVHeadLabel::Paint(QPainter &painter)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setRenderHint(QPainter::TextAntialiasing, false);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    const QPalette &pal = palette();
    const int W = width();
    const int H = height();

    if (m_Gradient->Style() == gsNone)
        painter.fillRect(QRect(0, 0, W, H), ToQColor(m_Gradient->StartColor(), pal));
    else
        PaintGradient(painter);

    // Lines leave out their end point, as line drawing does on the platform the forms come
    // from: with all four the bottom-right corner pixel stays uncovered.
    const QColor bound = ToQColor(m_BoundColor, pal);
    if (m_BoundLines.testFlag(blLeft))
        painter.fillRect(QRect(0, 0, 1, H - 1), bound);
    if (m_BoundLines.testFlag(blTop))
        painter.fillRect(QRect(0, 0, W - 1, 1), bound);
    if (m_BoundLines.testFlag(blRight))
        painter.fillRect(QRect(W - 1, 0, 1, H - 1), bound);
    if (m_BoundLines.testFlag(blBottom))
        painter.fillRect(QRect(0, H - 1, W - 1, 1), bound);

    int x = m_Margin;
    if (!m_Glyph.isNull()) {
        const int imageW = m_Glyph.width() / m_NumGlyphs;
        const int imageH = m_Glyph.height();
        int gw = imageW;
        int gh = imageH;
        if (W < gw) {
            gw = W - 2;
            gh = gh - 4 * (imageW - gw);
        }
        if (H < gh) {
            gh = H - 2;
            gw = gw - (imageH - gh) / 4;
        }
        // A glyph squeezed to nothing is left out, and takes no room before the caption.
        if (gw > 0 && gh > 0)
            painter.drawImage(QRect(m_Margin, (H - gh) / 2, gw, gh), TransparentFirstImage());
        if (m_GlyphMode == gmNormal)
            x = m_Margin + std::max(gw, 0) + m_Spacing;
    }

    // Neither a disabled state nor a right-to-left layout changes the picture: the sides and
    // colours are absolute.
    constexpr int lineFlags =
        Qt::TextSingleLine | Qt::TextShowMnemonic | Qt::AlignVCenter | Qt::AlignAbsolute;

    painter.setFont(CaptionFont());
    painter.setPen(pal.color(QPalette::Active, QPalette::WindowText));
    const QString caption = ShortCaption(x, painter.fontMetrics());
    if (!caption.isEmpty() && x < W) {
        int horizontal = Qt::AlignLeft;
        if (m_Alignment == taCenter)
            horizontal = Qt::AlignHCenter;
        else if (m_Alignment == taRight)
            horizontal = Qt::AlignRight;
        painter.drawText(QRect(x, 0, W - x, H), lineFlags | horizontal, caption);
    }

    if (!m_SubCaption->Caption().isEmpty()) {
        painter.setFont(SubCaptionFont());
        painter.setPen(ToQColor(m_SubCaption->Color(), pal));
        const QString sub = GetSubCaptionText();
        const QRect area(0, 0, W - m_SubCaption->Margin(), H);
        // Never shortened: it is shown whole or not at all.
        if (painter.fontMetrics().horizontalAdvance(sub) + SubCaptionFitReserve < W &&
            area.width() > 0)
            painter.drawText(area, lineFlags | Qt::AlignRight, sub);
    }
    painter.restore();
}

void TKVHeadLabel::PaintGradient(QPainter &painter)
{
    const int S = m_Gradient->ColorSteps();
    const TColor start = m_Gradient->StartColor();
    const TColor end = m_Gradient->EndColor();
    bool rows = true; // horizontal bands, stacked top to bottom
    switch (m_Gradient->Style()) {
    case gsBottom:
        BuildLinearRamp(end, start, S);
        break;
    case gsRight:
        BuildLinearRamp(end, start, S);
        rows = false;
        break;
    case gsLeft:
        BuildLinearRamp(start, end, S);
        rows = false;
        break;
    case gsTop:
        BuildLinearRamp(start, end, S);
        break;
    case dsBound: {
        const int n = S / 2;
        BuildMirroredRamp(end, start, n);
        // The mirror ends on the from colour at band 2n - 1; the one or two bands below it
        // (all of them for a single band) continue that edge colour.
        const TColor rgb = ColorToRGB(end, palette());
        const TColor edge = RampColor(rgb, rgb, 0, 1, m_RoundBit); // rounded like the ramp
        for (int k = std::max(2 * n - 1, 0); k < S; ++k)
            m_BandColors[k] = edge;
        break;
    }
    case gsNone:
        return;
    }

    const int W = width();
    const int H = height();
    const int L = rows ? H : W;
    for (int i = 0; i < S; ++i) {
        const int a = MulDiv(i, L, S);
        const int b = MulDiv(i + 1, L, S);
        if (b <= a)
            continue;
        const TColor c = m_BandColors[i];
        const QColor color(Red(c), Green(c), Blue(c));
        painter.fillRect(rows ? QRect(0, a, W, b - a) : QRect(a, 0, b - a, H), color);
    }
}

void TKVHeadLabel::BuildLinearRamp(TColor from, TColor to, int n)
{
    const TColor f = ColorToRGB(from, palette());
    const TColor t = ColorToRGB(to, palette());
    for (int i = 0; i < n; ++i)
        m_BandColors[i] = RampColor(f, t, i, n, m_RoundBit);
}

void TKVHeadLabel::BuildMirroredRamp(TColor from, TColor to, int n)
{
    const TColor f = ColorToRGB(from, palette());
    const TColor t = ColorToRGB(to, palette());
    for (int i = 0; i < n; ++i) {
        const TColor c = RampColor(f, t, i, n, m_RoundBit);
        m_BandColors[i] = c;
        m_BandColors[2 * n - 2 - i] = c;
    }
}

QString TKVHeadLabel::GetSubCaptionText() const
{
    return m_SubCaption->Ellipsis() ? m_SubCaption->Caption() + EllipsisText
                                    : m_SubCaption->Caption();
}

QString TKVHeadLabel::GetShortCaption(int x) const
{
    return ShortCaption(x, QFontMetrics(CaptionFont(), this));
}

// The reserve "... " is one space wider than the "..." appended, so a cut caption always ends
// before the room kept for the sub-caption. All widths are in the caption font.
QString TKVHeadLabel::ShortCaption(int x, const QFontMetrics &metrics) const
{
    const int free =
        width() - (metrics.horizontalAdvance(GetSubCaptionText()) + x + m_SubCaption->Margin() +
                   metrics.horizontalAdvance(EllipsisReserve));
    QString text = m_Caption;
    while (!text.isEmpty() && metrics.horizontalAdvance(text) > free) {
        text.chop(1);
        if (!text.isEmpty() && text.back().isHighSurrogate())
            text.chop(1);
    }
    if (!text.isEmpty() && text.size() < m_Caption.size())
        return text + EllipsisText;
    return text;
}

QImage TKVHeadLabel::TransparentFirstImage() const
{
    // The bottom-left pixel names the colour that lets the background through.
    const QRgb key = m_Glyph.pixel(0, m_Glyph.height() - 1) & RGB_MASK;
    QImage image = m_Glyph.copy(0, 0, m_Glyph.width() / m_NumGlyphs, m_Glyph.height())
                       .convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            if ((line[x] & RGB_MASK) == key)
                line[x] = 0;
    }
    return image;
}

// --- settings objects ------------------------------------------------------------------------

void TGradient::SetColorSteps(int value)
{
    value = std::clamp(value, TKVHeadLabel::ColorStepsMin, TKVHeadLabel::ColorStepsMax);
    if (value == m_ColorSteps)
        return;
    m_ColorSteps = value;
    m_OwnerLabel.update();
}

void TGradient::SetEndColor(TColor value)
{
    if (value == m_EndColor)
        return;
    m_EndColor = value;
    m_OwnerLabel.update();
}

void TGradient::SetStartColor(TColor value)
{
    if (value == m_StartColor)
        return;
    m_StartColor = value;
    m_OwnerLabel.update();
}

void TGradient::SetStyle(TKVHeadLabel::TGradientStyle value)
{
    if (value == m_Style)
        return;
    m_Style = value;
    m_OwnerLabel.update();
}

void TSubCaption::SetCaption(const QString &value)
{
    if (value == m_Caption)
        return;
    m_Caption = value;
    m_OwnerLabel.SetAlignment(TKVHeadLabel::taLeft);
    m_OwnerLabel.ResizeIfAutoBounds();
}

void TSubCaption::SetColor(TColor value)
{
    if (value == m_Color)
        return;
    m_Color = value;
    m_OwnerLabel.update();
}

void TSubCaption::SetEllipsis(bool value)
{
    if (value == m_Ellipsis || (value && m_Caption.isEmpty()))
        return;
    m_Ellipsis = value;
    m_OwnerLabel.update();
    m_OwnerLabel.ResizeIfAutoBounds();
}

void TSubCaption::SetSize(int value)
{
    value = std::clamp(value, 1, 255);
    if (value == m_Size)
        return;
    m_Size = value;
    m_OwnerLabel.update();
}

void TSubCaption::SetMargin(int value)
{
    value = std::clamp(value, 0, 255);
    if (value == m_Margin)
        return;
    m_Margin = value;
    m_OwnerLabel.update();
    m_OwnerLabel.ResizeIfAutoBounds();
}

void TSubCaption::SetStyle(TKVHeadLabel::TFontStyles value)
{
    if (value == m_Style)
        return;
    m_Style = value;
    m_OwnerLabel.update();
}
