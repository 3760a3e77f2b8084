#pragma once
// A pie or bar chart of named values. "view" chooses the kind ("pie", or "histpgram" as the
// skin spells bars); the bars stand on a shadow image ("shadowimage", "shadowimageheight")
// drawn along the bottom and are drawn with "pillarimage" stretched to "pillarimagewidth" (a
// plain colour without one). "showtext" (on by default) labels slices and bars; "showhtml"
// lets a label carry rich text. "font" is the skin's font index, kept for layouts; the style
// sheet's font is used. Without items the pie draws nothing and the bars only the shadow.
#include <QColor>
#include <QPixmap>
#include <QRect>
#include <QString>
#include <QVariant>
#include <QWidget>
#include <vector>

class QPainter;

namespace q417::ui {

class CChartViewUI : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QString view READ View WRITE SetView)
    Q_PROPERTY(QString shadowimage READ ShadowImage WRITE SetShadowImage)
    Q_PROPERTY(int shadowimageheight READ ShadowImageHeight WRITE SetShadowImageHeight)
    Q_PROPERTY(QString pillarimage READ PillarImage WRITE SetPillarImage)
    Q_PROPERTY(int pillarimagewidth READ PillarImageWidth WRITE SetPillarImageWidth)
    Q_PROPERTY(bool showhtml READ ShowHtml WRITE SetShowHtml)
    Q_PROPERTY(bool showtext READ ShowText WRITE SetShowText)
    Q_PROPERTY(QVariant font READ FontAttribute WRITE SetFontAttribute)
public:
    enum class Kind { Pie, Bars };
    struct Item {
        QString name;
        double value = 0;
    };

    explicit CChartViewUI(QWidget* parent = nullptr);

    QString View() const {
        return kind_ == Kind::Pie ? QStringLiteral("pie") : QStringLiteral("histpgram");
    }
    // "pie" or "histpgram" ("histogram" too); anything else keeps the current kind.
    void SetView(const QString& view);
    Kind GetKind() const { return kind_; }

    QString ShadowImage() const { return shadowImage_; }
    void SetShadowImage(const QString& image);
    int ShadowImageHeight() const { return shadowHeight_; }
    void SetShadowImageHeight(int px);
    QString PillarImage() const { return pillarImage_; }
    void SetPillarImage(const QString& image);
    int PillarImageWidth() const { return pillarWidth_; }
    void SetPillarImageWidth(int px);
    bool ShowHtml() const { return showHtml_; }
    void SetShowHtml(bool on);
    bool ShowText() const { return showText_; }
    void SetShowText(bool on);
    QVariant FontAttribute() const { return fontIndex_; }
    // A number is the skin's font index; a QFont (Qt's own property) sets the widget's font.
    void SetFontAttribute(const QVariant& value);
    int FontIndex() const { return fontIndex_; }

    // Negative values count as 0.
    void AddItem(const QString& name, double value);
    void RemoveAll();
    const std::vector<Item>& Items() const { return items_; }

    // Where things go in the current size (for the owner's hit tests and the tests).
    QRect PieRect() const;
    QRect ShadowRect() const;
    // Bar i's rectangle; empty when there is no such bar.
    QRect BarRect(int index) const;
    // The fill of slice and bar i.
    static QColor ItemColour(int index);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void PaintPie(QPainter& p);
    void PaintBars(QPainter& p);
    void PaintLabel(QPainter& p, const QRect& area, const QString& text);
    int LabelHeight() const;
    int ShadowHeightPx() const;
    double Total() const;
    double Largest() const;

    Kind kind_ = Kind::Pie;
    QString shadowImage_;
    QPixmap shadowPixmap_;
    int shadowHeight_ = 0;
    QString pillarImage_;
    QPixmap pillarPixmap_;
    int pillarWidth_ = 0;
    bool showHtml_ = false;
    bool showText_ = true;
    int fontIndex_ = -1;
    std::vector<Item> items_;
};

}  // namespace q417::ui
