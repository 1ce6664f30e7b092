// SPDX-License-Identifier: MIT
#include "KVHeadLabel.h"
#include "TextLine.h"

#include <QCursor>
#include <QEvent>
#include <QFontMetrics>
#include <QKeySequence>
#include <QMetaMethod>
#include <QMouseEvent>
#include <QPainter>
#include <QShortcutEvent>
#include <QWindow>

#include <algorithm>
#include <cstdlib>
#include <iterator>

namespace {

// Channel value i of a ramp of n steps. The exact quotient is truncated: floating point would
// now and then land one below a whole number.
int RampChannel(int from, int to, int i, int n, int roundBit)
{
    const int v = (from * (n - i) + to * i) / n;
    return (v >> roundBit) << roundBit;
}

TColor RampColor(TColor from, TColor to, int i, int n, int roundBit)
{
    return RampChannel(ColorRed(from), ColorRed(to), i, n, roundBit) +
           256 * RampChannel(ColorGreen(from), ColorGreen(to), i, n, roundBit) +
           65536 * RampChannel(ColorBlue(from), ColorBlue(to), i, n, roundBit);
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

// One line in the painter's font, placed on whole pixels by our own arithmetic: Qt's centring
// keeps the half pixel of an odd spare and its rounding moves the text a pixel down or right.
// Ampersands mark accelerators; the extent is that of the characters shown.
void DrawTextLine(QPainter &painter, const QRect &area, Qt::Alignment horizontal,
                  const QString &text)
{
    const QFontMetrics metrics = painter.fontMetrics();
    const QSize extent(metrics.horizontalAdvance(ShownText(text)), metrics.height());
    constexpr int flags = Qt::TextSingleLine | Qt::TextShowMnemonic | Qt::TextDontClip |
                          Qt::AlignLeft | Qt::AlignTop | Qt::AlignAbsolute;
    painter.drawText(PlaceTextLine(area, extent, horizontal), flags, text);
}

} // namespace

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
    : QWidget(parent), m_gradient(std::make_unique<TGradient>(*this)),
      m_subCaption(std::make_unique<TSubCaption>(*this))
{
    resize(65, 17);
    // Every pixel is painted, so the parent need not paint underneath first.
    setAttribute(Qt::WA_OpaquePaintEvent);

    QFont initial(QStringLiteral("Arial"));
    initial.setPointSize(10);
    initial.setBold(true);
    m_settingOwnFont = true;
    setFont(initial);
    m_settingOwnFont = false;
    m_captionFont = font();

    m_parentFont = true;
    InheritParentFont();
    WatchParent();
}

TKVHeadLabel::~TKVHeadLabel()
{
    // The focus control may outlive this object's own members.
    QObject::disconnect(m_focusControlGone);
    if (m_watchedParent)
        m_watchedParent->removeEventFilter(this);
}

// --- settings --------------------------------------------------------------------------------

void TKVHeadLabel::SetAlignment(TTextAlignmt value)
{
    if (!m_subCaption->Caption().isEmpty() && value != taLeft)
        return;
    // Unlike the other setters these three repaint also for an unchanged value, as they always
    // have; a repaint changes no pixel.
    m_alignment = value;
    update();
}

void TKVHeadLabel::SetAlign(TAlign value)
{
    if (value == m_align)
        return;
    m_align = value;
    if (value == alClient)
        m_autoBounds = false;
    Realign();
}

void TKVHeadLabel::SetAutoBounds(bool value)
{
    if (value == m_autoBounds || (value && m_align == alClient))
        return;
    m_autoBounds = value;
    if (value)
        AdjustAutoBounds();
}

void TKVHeadLabel::SetBoundLines(TBoundLines value)
{
    if (value == m_boundLines)
        return;
    m_boundLines = value;
    update();
}

void TKVHeadLabel::SetBoundColor(TColor value)
{
    if (value == m_boundColor)
        return;
    m_boundColor = value;
    update();
}

void TKVHeadLabel::SetFormMove(bool value)
{
    // There is no form designer at run time, so no question about docking at the top.
    if (value == m_formMove)
        return;
    m_formMove = value;
}

bool TKVHeadLabel::SetGlyph(const QImage &picture)
{
    if (picture.cacheKey() == m_glyph.cacheKey() && picture.isNull() == m_glyph.isNull())
        return true;
    m_glyph = picture;
    const bool inRange = UpdateNumGlyphs();
    // The picture changed even when its shape is out of range, so the screen follows it.
    update();
    ResizeIfAutoBounds();
    return inRange;
}

void TKVHeadLabel::SetGlyphMode(TGlyphMode value)
{
    if (value == m_glyphMode)
        return;
    m_glyphMode = value;
    update();
}

void TKVHeadLabel::SetMargin(int value)
{
    value = std::clamp(value, 0, 255);
    if (value == m_margin)
        return;
    m_margin = value;
    update();
    ResizeIfAutoBounds();
}

void TKVHeadLabel::SetNumGlyphs(int value)
{
    m_numGlyphs = std::clamp(value, NumGlyphsMin, NumGlyphsMax);
    update();
}

void TKVHeadLabel::SetSpacing(int value)
{
    value = std::clamp(value, 0, 255);
    if (value == m_spacing)
        return;
    m_spacing = value;
    update();
    ResizeIfAutoBounds();
}

void TKVHeadLabel::SetRoundBit(int value)
{
    m_roundBit = std::clamp(value, 0, RoundBitMax);
    update();
}

void TKVHeadLabel::SetCaption(const QString &value)
{
    if (value == m_caption)
        return;
    m_caption = value;
    UpdateAccelerator();
    update();
    ResizeIfAutoBounds();
}

void TKVHeadLabel::SetParentFont(bool value)
{
    if (value == m_parentFont)
        return;
    m_parentFont = value;
    InheritParentFont();
}

int TKVHeadLabel::GradientColorSteps() const
{
    return m_gradient->ColorSteps();
}
void TKVHeadLabel::SetGradientColorSteps(int value)
{
    m_gradient->SetColorSteps(value);
}
TColor TKVHeadLabel::GradientEndColor() const
{
    return m_gradient->EndColor();
}
void TKVHeadLabel::SetGradientEndColor(TColor value)
{
    m_gradient->SetEndColor(value);
}
TColor TKVHeadLabel::GradientStartColor() const
{
    return m_gradient->StartColor();
}
void TKVHeadLabel::SetGradientStartColor(TColor value)
{
    m_gradient->SetStartColor(value);
}
TKVHeadLabel::TGradientStyle TKVHeadLabel::GradientStyle() const
{
    return m_gradient->Style();
}
void TKVHeadLabel::SetGradientStyle(TGradientStyle value)
{
    m_gradient->SetStyle(value);
}
QString TKVHeadLabel::SubCaptionCaption() const
{
    return m_subCaption->Caption();
}
void TKVHeadLabel::SetSubCaptionCaption(const QString &value)
{
    m_subCaption->SetCaption(value);
}
TColor TKVHeadLabel::SubCaptionColor() const
{
    return m_subCaption->Color();
}
void TKVHeadLabel::SetSubCaptionColor(TColor value)
{
    m_subCaption->SetColor(value);
}
bool TKVHeadLabel::SubCaptionEllipsis() const
{
    return m_subCaption->Ellipsis();
}
void TKVHeadLabel::SetSubCaptionEllipsis(bool value)
{
    m_subCaption->SetEllipsis(value);
}
int TKVHeadLabel::SubCaptionSize() const
{
    return m_subCaption->Size();
}
void TKVHeadLabel::SetSubCaptionSize(int value)
{
    m_subCaption->SetSize(value);
}
int TKVHeadLabel::SubCaptionMargin() const
{
    return m_subCaption->Margin();
}
void TKVHeadLabel::SetSubCaptionMargin(int value)
{
    m_subCaption->SetMargin(value);
}
TKVHeadLabel::TFontStyles TKVHeadLabel::SubCaptionStyle() const
{
    return m_subCaption->Style();
}
void TKVHeadLabel::SetSubCaptionStyle(TFontStyles value)
{
    m_subCaption->SetStyle(value);
}

QFont TKVHeadLabel::CaptionFont() const
{
    return Unsmoothed(m_captionFont);
}

QFont TKVHeadLabel::SubCaptionFont() const
{
    QFont f = CaptionFont();
    f.setPointSize(m_subCaption->Size());
    const TFontStyles style = m_subCaption->Style();
    f.setBold(style.testFlag(fsBold));
    f.setItalic(style.testFlag(fsItalic));
    f.setUnderline(style.testFlag(fsUnderline));
    f.setStrikeOut(style.testFlag(fsStrikeOut));
    return f;
}

void TKVHeadLabel::SetFocusControl(QWidget *control)
{
    if (control == m_focusControl)
        return;
    QObject::disconnect(m_focusControlGone);
    m_focusControl = control;
    if (control)
        m_focusControlGone = connect(control, &QObject::destroyed, this, [this] {
            m_focusControl = nullptr;
            UpdateAccelerator();
        });
    UpdateAccelerator();
}

// The accelerator is taken from the window only while there is a control to focus, so that
// without one Alt and the letter stay free for the rest of the window.
void TKVHeadLabel::UpdateAccelerator()
{
    if (m_acceleratorId != 0) {
        releaseShortcut(m_acceleratorId);
        m_acceleratorId = 0;
    }
    if (!m_focusControl)
        return;
    const QKeySequence key = QKeySequence::mnemonic(m_caption);
    if (!key.isEmpty())
        m_acceleratorId = grabShortcut(key);
}

void TKVHeadLabel::FocusFocusControl()
{
    QWidget *control = m_focusControl;
    if (!control || !control->isVisible() || !control->isEnabled() ||
        control->focusPolicy() == Qt::NoFocus)
        return;
    control->setFocus(Qt::ShortcutFocusReason);
    window()->setAttribute(Qt::WA_KeyboardFocusChange);
}

// --- sizing ----------------------------------------------------------------------------------

void TKVHeadLabel::ResizeIfAutoBounds()
{
    if (m_autoBounds)
        AdjustAutoBounds();
}

// Measures in the caption font, the font painting measures the caption's fit in, so that a
// control sized here always shows its caption whole. The height also makes room for the
// sub-caption in its own (possibly larger) font.
void TKVHeadLabel::AdjustAutoBounds()
{
    if (m_align == alClient)
        return;
    const int gw = m_glyph.isNull() ? 0 : m_glyph.width();
    const int gh = m_glyph.isNull() ? 0 : m_glyph.height();
    const QFontMetrics metrics(CaptionFont(), this);
    const QString sub = GetSubCaptionText();

    int h = metrics.height();
    if (!sub.isEmpty())
        h = std::max(h, QFontMetrics(SubCaptionFont(), this).height());
    h = std::max(h, gh);

    const int extraX =
        (m_boundLines.testFlag(blLeft) ? 1 : 0) + (m_boundLines.testFlag(blRight) ? 1 : 0);
    const int extraY =
        (m_boundLines.testFlag(blTop) ? 1 : 0) + (m_boundLines.testFlag(blBottom) ? 1 : 0);

    int w = width();
    int newH = height();
    if (m_align == alNone || m_align == alLeft || m_align == alRight)
        w = metrics.horizontalAdvance(m_caption) + m_margin + gw + m_spacing +
            metrics.horizontalAdvance(sub) + m_subCaption->Margin() +
            metrics.horizontalAdvance(EllipsisReserve) + extraX;
    if (m_align == alNone || m_align == alTop || m_align == alBottom)
        newH = h + extraY;
    resize(w, newH);
    Realign();
}

bool TKVHeadLabel::UpdateNumGlyphs()
{
    int count = 1;
    if (!m_glyph.isNull() && m_glyph.width() % m_glyph.height() == 0)
        count = m_glyph.width() / m_glyph.height();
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
    switch (m_align) {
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
    if (parent == m_watchedParent)
        return;
    if (m_watchedParent)
        m_watchedParent->removeEventFilter(this);
    m_watchedParent = parent;
    if (parent)
        parent->installEventFilter(this);
}

void TKVHeadLabel::InheritParentFont()
{
    // An empty font resolves nothing of its own, so the widget follows its parent's font.
    if (m_parentFont && parentWidget()) {
        m_settingOwnFont = true;
        setFont(QFont());
        m_settingOwnFont = false;
    }
}

// --- mouse -----------------------------------------------------------------------------------

bool TKVHeadLabel::IsInGlyphColumn(int x) const
{
    return !m_glyph.isNull() && m_margin <= x && x <= m_margin + m_glyph.width();
}

bool TKVHeadLabel::IsMouseOnGlyph() const
{
    if (m_glyph.isNull())
        return false;
    return IsInGlyphColumn(mapFromGlobal(QCursor::pos()).x());
}

void TKVHeadLabel::SetSystemMoveStarter(TSystemMoveStarter starter)
{
    m_systemMoveStarter = std::move(starter);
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
    if (m_moveState == TMoveState::System)
        FinishFormMove(e->position().toPoint()); // the system move ended unnoticed
    if (e->button() != Qt::LeftButton)
        return;
    if (!m_formMove) {
        Click(IsInGlyphColumn(e->position().toPoint().x()));
        return;
    }
    // The click waits for the end of the move; by then the press point may lie elsewhere.
    QWidget *form = window();
    QWindow *handle = form->windowHandle();
    const bool systemMove =
        handle && (m_systemMoveStarter ? m_systemMoveStarter(handle) : handle->startSystemMove());
    if (systemMove) {
        // The window system keeps the pointer during the move; the first mouse event that
        // reaches the control again means the button has been released.
        m_moveState = TMoveState::System;
        m_trackingBeforeMove = hasMouseTracking();
        setMouseTracking(true);
    } else {
        m_moveState = TMoveState::Manual;
        m_dragStartGlobal = e->globalPosition().toPoint();
        m_dragStartWindowPos = form->pos();
    }
}

void TKVHeadLabel::mouseMoveEvent(QMouseEvent *e)
{
    e->accept();
    if (m_moveState == TMoveState::Manual && (e->buttons() & Qt::LeftButton)) {
        window()->move(m_dragStartWindowPos + (e->globalPosition().toPoint() - m_dragStartGlobal));
    } else if (m_moveState == TMoveState::System) {
        FinishFormMove(e->position().toPoint());
    }
}

void TKVHeadLabel::mouseReleaseEvent(QMouseEvent *e)
{
    e->accept();
    if (m_moveState != TMoveState::None && e->button() == Qt::LeftButton)
        FinishFormMove(e->position().toPoint());
}

void TKVHeadLabel::FinishFormMove(const QPoint &local)
{
    if (m_moveState == TMoveState::System)
        setMouseTracking(m_trackingBeforeMove);
    m_moveState = TMoveState::None;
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
    if (e->type() == QEvent::Shortcut &&
        static_cast<QShortcutEvent *>(e)->shortcutId() == m_acceleratorId && m_acceleratorId != 0) {
        FocusFocusControl();
        return true;
    }
    if (e->type() == QEvent::ToolTip && !m_showHint) {
        e->ignore(); // the parent may show its own tip
        return false;
    }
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
    if (watched == m_watchedParent && e->type() == QEvent::Resize)
        Realign();
    return QWidget::eventFilter(watched, e);
}

void TKVHeadLabel::changeEvent(QEvent *e)
{
    QWidget::changeEvent(e);
    if (e->type() == QEvent::FontChange) {
        // A font given from outside ends the following of the parent's font.
        if (!m_settingOwnFont && testAttribute(Qt::WA_SetFont))
            m_parentFont = false;
        m_captionFont = font();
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

    if (m_gradient->Style() == gsNone)
        painter.fillRect(QRect(0, 0, W, H), ToQColor(m_gradient->StartColor(), pal));
    else
        PaintGradient(painter);

    // Lines leave out their end point, as line drawing does on the platform the forms come
    // from: with all four the bottom-right corner pixel stays uncovered.
    const QColor bound = ToQColor(m_boundColor, pal);
    if (m_boundLines.testFlag(blLeft))
        painter.fillRect(QRect(0, 0, 1, H - 1), bound);
    if (m_boundLines.testFlag(blTop))
        painter.fillRect(QRect(0, 0, W - 1, 1), bound);
    if (m_boundLines.testFlag(blRight))
        painter.fillRect(QRect(W - 1, 0, 1, H - 1), bound);
    if (m_boundLines.testFlag(blBottom))
        painter.fillRect(QRect(0, H - 1, W - 1, 1), bound);

    int x = m_margin;
    if (!m_glyph.isNull()) {
        const int imageW = m_glyph.width() / m_numGlyphs;
        const int imageH = m_glyph.height();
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
            painter.drawImage(QRect(m_margin, (H - gh) / 2, gw, gh), TransparentFirstImage());
        if (m_glyphMode == gmNormal)
            x = m_margin + std::max(gw, 0) + m_spacing;
    }

    // Neither a disabled state nor a right-to-left layout changes the picture: the sides and
    // colours are absolute.
    painter.setFont(CaptionFont());
    painter.setPen(pal.color(QPalette::Active, QPalette::WindowText));
    const QString caption = ShortCaption(x, painter.fontMetrics());
    if (!caption.isEmpty() && x < W) {
        Qt::Alignment horizontal = Qt::AlignLeft;
        if (m_alignment == taCenter)
            horizontal = Qt::AlignHCenter;
        else if (m_alignment == taRight)
            horizontal = Qt::AlignRight; // the area ends at the control's right edge
        DrawTextLine(painter, QRect(x, 0, W - x, H), horizontal, caption);
    }

    if (!m_subCaption->Caption().isEmpty()) {
        painter.setFont(SubCaptionFont());
        painter.setPen(ToQColor(m_subCaption->Color(), pal));
        const QString sub = GetSubCaptionText();
        const QRect area(0, 0, W - m_subCaption->Margin(), H);
        // Never shortened: it is shown whole or not at all.
        if (painter.fontMetrics().horizontalAdvance(sub) + SubCaptionFitReserve < W &&
            area.width() > 0)
            DrawTextLine(painter, area, Qt::AlignRight, sub);
    }
    painter.restore();
}

void TKVHeadLabel::PaintGradient(QPainter &painter)
{
    const int S = m_gradient->ColorSteps();
    const TColor start = m_gradient->StartColor();
    const TColor end = m_gradient->EndColor();
    bool rows = true; // horizontal bands, stacked top to bottom
    switch (m_gradient->Style()) {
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
        const TColor edge = RampColor(rgb, rgb, 0, 1, m_roundBit); // rounded like the ramp
        for (int k = std::max(2 * n - 1, 0); k < S; ++k)
            m_bandColors[k] = edge;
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
        const TColor c = m_bandColors[i];
        const QColor color(ColorRed(c), ColorGreen(c), ColorBlue(c));
        painter.fillRect(rows ? QRect(0, a, W, b - a) : QRect(a, 0, b - a, H), color);
    }
}

void TKVHeadLabel::BuildLinearRamp(TColor from, TColor to, int n)
{
    const TColor f = ColorToRGB(from, palette());
    const TColor t = ColorToRGB(to, palette());
    for (int i = 0; i < n; ++i)
        m_bandColors[i] = RampColor(f, t, i, n, m_roundBit);
}

void TKVHeadLabel::BuildMirroredRamp(TColor from, TColor to, int n)
{
    const TColor f = ColorToRGB(from, palette());
    const TColor t = ColorToRGB(to, palette());
    for (int i = 0; i < n; ++i) {
        const TColor c = RampColor(f, t, i, n, m_roundBit);
        m_bandColors[i] = c;
        m_bandColors[2 * n - 2 - i] = c;
    }
}

QString TKVHeadLabel::GetSubCaptionText() const
{
    return m_subCaption->Ellipsis() ? m_subCaption->Caption() + EllipsisText
                                    : m_subCaption->Caption();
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
        width() - (metrics.horizontalAdvance(GetSubCaptionText()) + x + m_subCaption->Margin() +
                   metrics.horizontalAdvance(EllipsisReserve));
    QString text = m_caption;
    while (!text.isEmpty() && metrics.horizontalAdvance(text) > free) {
        text.chop(1);
        if (!text.isEmpty() && text.back().isHighSurrogate())
            text.chop(1);
    }
    if (!text.isEmpty() && text.size() < m_caption.size())
        return text + EllipsisText;
    return text;
}

QImage TKVHeadLabel::TransparentFirstImage() const
{
    // The bottom-left pixel names the colour that lets the background through.
    const QRgb key = m_glyph.pixel(0, m_glyph.height() - 1) & RGB_MASK;
    QImage image = m_glyph.copy(0, 0, m_glyph.width() / m_numGlyphs, m_glyph.height())
                       .convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            if ((line[x] & RGB_MASK) == key)
                line[x] = 0;
    }
    return image;
}
