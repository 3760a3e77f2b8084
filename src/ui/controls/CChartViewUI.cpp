/*
 * Keeps named non-negative values and paints them as pie slices or as bars. Property setters store
 * their state and call update. PieRect, ShadowRect and BarRect work out the layout from the
 * current size, the label height and the window's DPI. paintEvent then calls PaintPie or PaintBars
 * by kind_. At the bottom of the bar view the label row comes first, with the shadow above it, and
 * the bars stand on the shadow's top edge.
 */
#include "ui/controls/CChartViewUI.h"

#include <QFont>
#include <QPainter>
#include <QTextDocument>
#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include "ui/controls/ImageDescription.h"
#include "ui/framework/DpiScale.h"

namespace q417::ui {

namespace {
constexpr int kDefaultPillarWidth = 16;
constexpr int kLabelGap = 2;
}  // namespace

CChartViewUI::CChartViewUI(QWidget* parent) : QWidget(parent) {}

void CChartViewUI::SetView(const QString& view) {
    // Trimmed and lowered, so " Pie " matches too. An unknown value keeps the kind but still
    // repaints.
    const QString v = view.trimmed().toLower();
    if (v == u"pie") {
        kind_ = Kind::Pie;
    } else if (v == u"histpgram" || v == u"histogram") {
        kind_ = Kind::Bars;
    }
    update();
}

void CChartViewUI::SetShadowImage(const QString& image) {
    shadowImage_ = image;
    // Only the file part of the description is loaded. A null pixmap gives ShadowHeightPx 0, so no
    // shadow is drawn.
    shadowPixmap_ = LoadSkinPixmap(ParseImageDescription(image).file);
    update();
}

void CChartViewUI::SetShadowImageHeight(int px) {
    // Negative heights become 0, which means the pixmap's own height is used.
    shadowHeight_ = std::max(0, px);
    update();
}

void CChartViewUI::SetPillarImage(const QString& image) {
    pillarImage_ = image;
    pillarPixmap_ = LoadSkinPixmap(ParseImageDescription(image).file);
    update();
}

void CChartViewUI::SetPillarImageWidth(int px) {
    // 0 means the default of 16 px, scaled for DPI in BarRect.
    pillarWidth_ = std::max(0, px);
    update();
}

void CChartViewUI::SetShowHtml(bool on) {
    showHtml_ = on;
    update();
}

void CChartViewUI::SetShowText(bool on) {
    showText_ = on;
    update();
}

void CChartViewUI::SetFontAttribute(const QVariant& value) {
    // A QFont sets the widget's font and leaves fontIndex_ as it was.
    if (value.metaType().id() == QMetaType::QFont) {
        setFont(value.value<QFont>());
        return;
    }
    bool ok = false;
    const int index = value.toInt(&ok);
    // A value that does not convert to int resets the index to -1.
    fontIndex_ = ok ? index : -1;
}

void CChartViewUI::AddItem(const QString& name, double value) {
    // NaN and infinities are stored as 0, so Total and Largest stay finite.
    items_.push_back({name, std::isfinite(value) ? std::max(0.0, value) : 0.0});
    update();
}

void CChartViewUI::RemoveAll() {
    items_.clear();
    update();
}

QColor CChartViewUI::ItemColour(int index) {
    // The skin's accent first, then colours that stay apart on the dark background.
    static constexpr std::array<QRgb, 8> kColours{0xFF1FD1E6, 0xFFF5A623, 0xFF7ED321, 0xFFE8465B,
                                                  0xFF9B6DFF, 0xFF4A90E2, 0xFFF8E71C, 0xFF50E3C2};
    // Wraps after eight colours: item 9 gets the second colour.
    return QColor::fromRgba(kColours[static_cast<std::size_t>(index) % kColours.size()]);
}

double CChartViewUI::Total() const {
    double total = 0;
    for (const Item& item : items_) {
        total += item.value;
    }
    return total;
}

double CChartViewUI::Largest() const {
    double largest = 0;
    for (const Item& item : items_) {
        largest = std::max(largest, item.value);
    }
    return largest;
}

int CChartViewUI::LabelHeight() const {
    // Text height plus a 2 px gap. It is 0 when text is hidden or there are no items.
    return showText_ && !items_.empty() ? fontMetrics().height() + kLabelGap : 0;
}

int CChartViewUI::ShadowHeightPx() const {
    if (shadowPixmap_.isNull()) {
        return 0;
    }
    const int dpi = WindowDpi(this);
    // An explicit height is scaled for the window's DPI; otherwise the pixmap's own height is used
    // unscaled.
    return shadowHeight_ > 0 ? Scaled(shadowHeight_, dpi) : shadowPixmap_.height();
}

QRect CChartViewUI::PieRect() const {
    const int side = std::min(width(), height());
    // The largest centred square: 300×200 gives a side of 200 at (50, 0).
    return QRect((width() - side) / 2, (height() - side) / 2, side, side);
}

QRect CChartViewUI::ShadowRect() const {
    const int h = ShadowHeightPx();
    // Placed directly above the bottom label row.
    return QRect(0, height() - LabelHeight() - h, width(), h);
}

QRect CChartViewUI::BarRect(int index) const {
    const int n = static_cast<int>(items_.size());
    const double largest = Largest();
    // When every value is 0 there are no bars, and the division below never sees 0.
    if (index < 0 || index >= n || largest <= 0) {
        return {};
    }
    // n is at least 1 here because index < n. Each bar gets an equal slot of the width.
    const int slot = width() / n;
    const int wanted =
        Scaled(pillarWidth_ > 0 ? pillarWidth_ : kDefaultPillarWidth, WindowDpi(this));
    // At least 2 px narrower than the slot and never under 1. With width 100 and 5 items the slot
    // is 20 and the bar 16; with 10 items the slot is 10 and the bar 8.
    const int barWidth = std::max(1, std::min(wanted, slot - 2));
    const int base = ShadowRect().top();
    // Leaves one label height above the tallest bar for its value label.
    const int room = base - LabelHeight();
    const double value = items_[static_cast<std::size_t>(index)].value;
    // Scaled to the largest value: largest 10, value 5 and room 100 give h 50.
    const int h = static_cast<int>(std::lround(value / largest * std::max(0, room)));
    // Centred horizontally in its slot.
    return QRect(index * slot + (slot - barWidth) / 2, base - h, barWidth, h);
}

void CChartViewUI::PaintLabel(QPainter& p, const QRect& area, const QString& text) {
    if (!showHtml_) {
        p.drawText(area, Qt::AlignCenter | Qt::TextSingleLine, text);
        return;
    }
    QTextDocument doc;
    doc.setDefaultFont(font());
    doc.setDocumentMargin(0);
    // Laid out without a width limit, then centred on the area's centre, so long rich text can
    // spill past the area.
    doc.setHtml(text);
    const QSizeF size = doc.size();
    // Saved and restored so the translation does not carry over to the next label.
    p.save();
    p.translate(area.center().x() - size.width() / 2, area.center().y() - size.height() / 2);
    doc.drawContents(&p);
    p.restore();
}

void CChartViewUI::PaintPie(QPainter& p) {
    const double total = Total();
    // Also covers the case of no items.
    if (total <= 0) {
        return;
    }
    const QRect pie = PieRect();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    // Clockwise from twelve o'clock; Qt counts anticlockwise from three in 1/16 degree.
    double start = 90.0;
    std::vector<std::pair<double, double>> spans;
    for (std::size_t i = 0; i < items_.size(); ++i) {
        // Values 1 and 3 give sweeps of 90 and 270. The first runs from 90 down to 0, that is from
        // twelve to three o'clock.
        const double sweep = items_[i].value / total * 360.0;
        spans.emplace_back(start, sweep);
        // A zero slice is not drawn but its span is still recorded, so spans[i] stays aligned with
        // items_[i].
        if (sweep > 0) {
            p.setBrush(ItemColour(static_cast<int>(i)));
            // A negative span length makes Qt draw clockwise.
            p.drawPie(pie, static_cast<int>(std::lround(start * 16)),
                      -static_cast<int>(std::lround(sweep * 16)));
        }
        start -= sweep;
    }
    if (!showText_) {
        return;
    }
    p.setPen(palette().color(QPalette::WindowText));
    const QPointF centre = QRectF(pie).center();
    // 0.33 of the width is about two thirds of the radius out from the centre.
    const double radius = pie.width() * 0.33;
    for (std::size_t i = 0; i < items_.size(); ++i) {
        const auto [from, sweep] = spans[i];
        if (sweep <= 0) {
            continue;
        }
        // The middle angle of the slice, in radians. y is subtracted below because screen y grows
        // downward.
        const double mid = (from - sweep / 2) * std::numbers::pi / 180.0;
        const QPointF at(centre.x() + radius * std::cos(mid), centre.y() - radius * std::sin(mid));
        // A box half the pie wide and one text line high, centred on that point.
        const QRect label(static_cast<int>(at.x()) - pie.width() / 4,
                          static_cast<int>(at.y()) - fontMetrics().height() / 2, pie.width() / 2,
                          fontMetrics().height());
        PaintLabel(p, label, items_[i].name);
    }
}

void CChartViewUI::PaintBars(QPainter& p) {
    const QRect shadow = ShadowRect();
    // The shadow is drawn first so the bars cover it.
    if (!shadowPixmap_.isNull() && !shadow.isEmpty()) {
        p.drawPixmap(shadow, shadowPixmap_);
    }
    const int n = static_cast<int>(items_.size());
    for (int i = 0; i < n; ++i) {
        const QRect bar = BarRect(i);
        // A zero-value bar is empty and is not drawn, but it still gets its name label.
        if (!bar.isEmpty()) {
            if (pillarPixmap_.isNull()) {
                p.fillRect(bar, ItemColour(i));
            } else {
                p.drawPixmap(bar, pillarPixmap_);
            }
        }
        if (showText_) {
            const int slot = width() / n;
            const Item& item = items_[static_cast<std::size_t>(i)];
            p.setPen(palette().color(QPalette::WindowText));
            const int lh = LabelHeight();
            // The name goes in the bottom label row.
            PaintLabel(p, QRect(i * slot, height() - lh, slot, lh), item.name);
            if (!bar.isEmpty()) {
                // The value sits just above the bar, in the room BarRect kept free.
                PaintLabel(p, QRect(i * slot, bar.top() - lh, slot, lh),
                           QString::number(item.value));
            }
        }
    }
}

void CChartViewUI::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // Any kind other than Pie draws bars.
    if (kind_ == Kind::Pie) {
        PaintPie(p);
    } else {
        PaintBars(p);
    }
}

}  // namespace q417::ui
