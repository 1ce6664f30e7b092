// SPDX-License-Identifier: MIT
#pragma once

#include "WinColor.h"

#include <QFont>
#include <QImage>
#include <QObject>
#include <QPalette>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <array>
#include <functional>
#include <memory>

class QPainter;
class QFontMetrics;
class QWindow;

// a * b / c without overflow, rounded to the nearest integer with halves away from zero;
// -1 when c is 0.
int MulDiv(int a, int b, int c);

class TGradient;
class TSubCaption;

// A header strip: banded colour gradient, optional border lines, a glyph at the left, the
// caption and a right-aligned sub-caption. It has no native window; it paints into its parent.
//
// The label's usual settings are the widget's own where Qt has them:
// - Hint is the toolTip property; ShowHint is a property of its own (on by default, as a Qt
//   tool tip shows whenever one is set): off, the tip goes to the parent as if there were none.
//   ParentShowHint has no counterpart.
// - PopupMenu is contextMenuPolicy: Qt::CustomContextMenu with customContextMenuRequested, or
//   Qt::ActionsContextMenu with the widget's actions.
// - Enabled is the enabled property, Font the font property; ParentFont is a property of its
//   own, switched off by any font set from outside (Qt::WA_SetFont).
// - BiDiMode is layoutDirection, which follows the parent's until set (ParentBiDiMode); it
//   changes nothing that is painted.
// - Constraints are minimumSize and maximumSize; Anchors have no counterpart without a layout,
//   Align docks the control instead.
// - OnMouseDown, OnMouseUp and OnMouseMove are the mouse events, seen by an event filter
//   before the label acts on them (so a press is reported before OnClick); OnDragOver and
//   OnDragDrop are the drag-enter, drag-move and drop events once acceptDrops is on;
//   OnStartDrag and OnEndDrag are the start and the return of a QDrag's exec().
// - FocusControl is the buddy of a Qt label: Alt with the caption's underlined character
//   gives it the focus.
class TKVHeadLabel : public QWidget
{
    Q_OBJECT

public:
    enum TGradientStyle : quint8 { gsNone, gsBottom, gsLeft, gsRight, gsTop, dsBound };
    Q_ENUM(TGradientStyle)
    enum TGlyphMode : quint8 { gmNormal, gmOverlayed };
    Q_ENUM(TGlyphMode)
    enum TTextAlignmt : quint8 { taCenter, taLeft, taRight };
    Q_ENUM(TTextAlignmt)
    enum TAlign : quint8 { alNone, alTop, alBottom, alLeft, alRight, alClient, alCustom };
    Q_ENUM(TAlign)
    enum TBoundLine : quint8 { blLeft = 0x1, blTop = 0x2, blRight = 0x4, blBottom = 0x8 };
    Q_DECLARE_FLAGS(TBoundLines, TBoundLine)
    Q_FLAG(TBoundLines)
    enum TFontStyle : quint8 { fsBold = 0x1, fsItalic = 0x2, fsUnderline = 0x4, fsStrikeOut = 0x8 };
    Q_DECLARE_FLAGS(TFontStyles, TFontStyle)
    Q_FLAG(TFontStyles)

    static constexpr int ColorStepsMin = 1;
    static constexpr int ColorStepsMax = 255;
    static constexpr int NumGlyphsMin = 1;
    static constexpr int NumGlyphsMax = 4;
    static constexpr int RoundBitMax = 7;

private:
    Q_PROPERTY(TTextAlignmt Alignment READ Alignment WRITE SetAlignment)
    Q_PROPERTY(TAlign Align READ Align WRITE SetAlign)
    Q_PROPERTY(bool AutoBounds READ AutoBounds WRITE SetAutoBounds)
    Q_PROPERTY(TBoundLines BoundLines READ BoundLines WRITE SetBoundLines)
    Q_PROPERTY(TColor BoundColor READ BoundColor WRITE SetBoundColor)
    Q_PROPERTY(bool FormMove READ FormMove WRITE SetFormMove)
    Q_PROPERTY(QImage Glyph READ Glyph WRITE SetGlyph)
    Q_PROPERTY(TGlyphMode GlyphMode READ GlyphMode WRITE SetGlyphMode)
    Q_PROPERTY(TGradient *Gradient READ Gradient CONSTANT)
    Q_PROPERTY(int Margin READ Margin WRITE SetMargin)
    Q_PROPERTY(int NumGlyphs READ NumGlyphs WRITE SetNumGlyphs)
    Q_PROPERTY(int Spacing READ Spacing WRITE SetSpacing)
    Q_PROPERTY(TSubCaption *SubCaption READ SubCaption CONSTANT)
    Q_PROPERTY(int RoundBit READ RoundBit WRITE SetRoundBit)
    Q_PROPERTY(QString Caption READ Caption WRITE SetCaption)
    Q_PROPERTY(bool ParentFont READ ParentFont WRITE SetParentFont)
    Q_PROPERTY(QWidget *FocusControl READ FocusControl WRITE SetFocusControl)
    Q_PROPERTY(bool ShowHint READ ShowHint WRITE SetShowHint)

    // The nested settings flattened, so that a form description or a property editor that
    // only knows plain properties can reach them.
    Q_PROPERTY(int GradientColorSteps READ GradientColorSteps WRITE SetGradientColorSteps)
    Q_PROPERTY(TColor GradientEndColor READ GradientEndColor WRITE SetGradientEndColor)
    Q_PROPERTY(TColor GradientStartColor READ GradientStartColor WRITE SetGradientStartColor)
    Q_PROPERTY(TGradientStyle GradientStyle READ GradientStyle WRITE SetGradientStyle)
    Q_PROPERTY(QString SubCaptionCaption READ SubCaptionCaption WRITE SetSubCaptionCaption)
    Q_PROPERTY(TColor SubCaptionColor READ SubCaptionColor WRITE SetSubCaptionColor)
    Q_PROPERTY(bool SubCaptionEllipsis READ SubCaptionEllipsis WRITE SetSubCaptionEllipsis)
    Q_PROPERTY(int SubCaptionSize READ SubCaptionSize WRITE SetSubCaptionSize)
    Q_PROPERTY(int SubCaptionMargin READ SubCaptionMargin WRITE SetSubCaptionMargin)
    Q_PROPERTY(TFontStyles SubCaptionStyle READ SubCaptionStyle WRITE SetSubCaptionStyle)

public:
    explicit TKVHeadLabel(QWidget *parent = nullptr);
    ~TKVHeadLabel() override;

    TTextAlignmt Alignment() const { return m_alignment; }
    // Refused (silently) for anything but taLeft while a sub-caption is shown.
    void SetAlignment(TTextAlignmt value);
    TAlign Align() const { return m_align; }
    void SetAlign(TAlign value);
    bool AutoBounds() const { return m_autoBounds; }
    // Switching on is refused while Align is alClient.
    void SetAutoBounds(bool value);
    TBoundLines BoundLines() const { return m_boundLines; }
    void SetBoundLines(TBoundLines value);
    TColor BoundColor() const { return m_boundColor; }
    void SetBoundColor(TColor value);
    bool FormMove() const { return m_formMove; }
    void SetFormMove(bool value);
    const QImage &Glyph() const { return m_glyph; }
    // Copies the picture and derives NumGlyphs from its shape. A strip of more than
    // NumGlyphsMax square images is a range error: the picture is kept, NumGlyphs keeps its
    // value, GlyphRangeError is emitted and the result is false.
    bool SetGlyph(const QImage &picture);
    TGlyphMode GlyphMode() const { return m_glyphMode; }
    void SetGlyphMode(TGlyphMode value);
    TGradient *Gradient() const { return m_gradient.get(); }
    int Margin() const { return m_margin; }
    void SetMargin(int value);
    int NumGlyphs() const { return m_numGlyphs; }
    void SetNumGlyphs(int value);
    int Spacing() const { return m_spacing; }
    void SetSpacing(int value);
    TSubCaption *SubCaption() const { return m_subCaption.get(); }
    int RoundBit() const { return m_roundBit; }
    void SetRoundBit(int value);
    QString Caption() const { return m_caption; }
    void SetCaption(const QString &value);
    bool ParentFont() const { return m_parentFont; }
    void SetParentFont(bool value);
    // The control that Alt with the caption's accelerator character focuses; it goes back to
    // none when that control is destroyed.
    QWidget *FocusControl() const { return m_focusControl; }
    void SetFocusControl(QWidget *control);
    bool ShowHint() const { return m_showHint; }
    void SetShowHint(bool value) { m_showHint = value; }

    int GradientColorSteps() const;
    void SetGradientColorSteps(int value);
    TColor GradientEndColor() const;
    void SetGradientEndColor(TColor value);
    TColor GradientStartColor() const;
    void SetGradientStartColor(TColor value);
    TGradientStyle GradientStyle() const;
    void SetGradientStyle(TGradientStyle value);
    QString SubCaptionCaption() const;
    void SetSubCaptionCaption(const QString &value);
    TColor SubCaptionColor() const;
    void SetSubCaptionColor(TColor value);
    bool SubCaptionEllipsis() const;
    void SetSubCaptionEllipsis(bool value);
    int SubCaptionSize() const;
    void SetSubCaptionSize(int value);
    int SubCaptionMargin() const;
    void SetSubCaptionMargin(int value);
    TFontStyles SubCaptionStyle() const;
    void SetSubCaptionStyle(TFontStyles value);

    // The copy of the widget's font that the caption is drawn and measured in.
    QFont CaptionFont() const;
    // The caption font's face with the sub-caption's size and style.
    QFont SubCaptionFont() const;
    // Band k (from 1) is entry k - 1; refilled on every paint.
    const std::array<TColor, ColorStepsMax> &BandColors() const { return m_bandColors; }

    // Sizes the control to its content (see the width and height rules in the source).
    void AdjustAutoBounds();
    // NumGlyphs from the glyph's shape; false (NumGlyphs untouched) on a range error.
    bool UpdateNumGlyphs();
    // Whether the cursor is in the glyph column: Margin <= x <= Margin + the whole strip's
    // width, at any height. Always false without a glyph.
    bool IsMouseOnGlyph() const;
    bool IsInGlyphColumn(int x) const;
    QString GetSubCaptionText() const;
    // The caption cut to the width left free at text position x, with "..." when cut.
    QString GetShortCaption(int x) const;

    // Renders the whole control, as a paint would, onto any painter (origin at the control's
    // top-left corner).
    void Paint(QPainter &painter);

    // FormMove asks the window system to move the window; tests and platforms without that
    // service replace the starter. A starter that returns false makes the control drag the
    // window itself by following the mouse.
    using TSystemMoveStarter = std::function<bool(QWindow *)>;
    void SetSystemMoveStarter(TSystemMoveStarter starter);

Q_SIGNALS:
    void OnClick(TKVHeadLabel *Sender);
    void OnDblClick(TKVHeadLabel *Sender);
    void OnGlyphClick(TKVHeadLabel *Sender);
    void OnGlyphDblClick(TKVHeadLabel *Sender);
    void GlyphRangeError(int imageCount);

protected:
    bool event(QEvent *e) override;
    bool eventFilter(QObject *watched, QEvent *e) override;
    void changeEvent(QEvent *e) override;
    void paintEvent(QPaintEvent *e) override;
    void mousePressEvent(QMouseEvent *e) override;
    void mouseMoveEvent(QMouseEvent *e) override;
    void mouseReleaseEvent(QMouseEvent *e) override;
    void mouseDoubleClickEvent(QMouseEvent *e) override;

private:
    friend class TGradient;
    friend class TSubCaption;

    enum class TMoveState { None, System, Manual };

    void ResizeIfAutoBounds();
    void UpdateAccelerator();
    void FocusFocusControl();
    void Realign();
    void WatchParent();
    void InheritParentFont();
    void PaintGradient(QPainter &painter);
    void BuildLinearRamp(TColor from, TColor to, int n);
    void BuildMirroredRamp(TColor from, TColor to, int n);
    QString ShortCaption(int x, const QFontMetrics &metrics) const;
    QImage TransparentFirstImage() const;
    void Click(bool onGlyph);
    void FinishFormMove(const QPoint &local);

    std::array<TColor, ColorStepsMax> m_bandColors{};
    bool m_autoBounds = true;
    TAlign m_align = alNone;
    TBoundLines m_boundLines;
    TColor m_boundColor = clGray;
    QFont m_captionFont;
    bool m_formMove = false;
    std::unique_ptr<TGradient> m_gradient;
    QImage m_glyph;
    TGlyphMode m_glyphMode = gmNormal;
    int m_margin = 5;
    int m_numGlyphs = 1;
    int m_spacing = 5;
    std::unique_ptr<TSubCaption> m_subCaption;
    TTextAlignmt m_alignment = taLeft;
    int m_roundBit = 0;
    QString m_caption;
    bool m_parentFont = true;
    bool m_settingOwnFont = false;
    QPointer<QWidget> m_focusControl;
    QMetaObject::Connection m_focusControlGone;
    int m_acceleratorId = 0;
    bool m_showHint = true;

    QPointer<QWidget> m_watchedParent;
    TSystemMoveStarter m_systemMoveStarter;
    TMoveState m_moveState = TMoveState::None;
    bool m_trackingBeforeMove = false;
    QPoint m_dragStartGlobal;
    QPoint m_dragStartWindowPos;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(TKVHeadLabel::TBoundLines)
Q_DECLARE_OPERATORS_FOR_FLAGS(TKVHeadLabel::TFontStyles)

// The settings classes need the label's types, and the label's users need them whole.
#include "Gradient.h"
#include "SubCaption.h"
