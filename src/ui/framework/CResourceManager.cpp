/*
 * Holds the current language's texts in one process-wide instance and pushes them onto controls.
 * LoadLanguage parses a skin language file into a fresh table, which replaces the old one only on
 * success. Text looks a key up, and ApplyTo writes the wording named by a widget's textid,
 * tooltipid and itemids properties into whichever text slot the widget's type has. ReloadText and
 * ReloadAllText walk widget trees with ApplyTo, so a language switch shows at once.
 */
#include "ui/framework/CResourceManager.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QXmlStreamReader>

#include "platform/Trace.h"
#include "ui/framework/CUiLoader.h"

namespace q417::ui {

CResourceManager& CResourceManager::GetInstance() {
    static CResourceManager manager;
    return manager;
}

bool CResourceManager::LoadLanguage(const QString& fileName) {
    // Language files are plain names inside the skin folder.
    if (fileName.isEmpty() || fileName.contains('/') || fileName.contains('\\') ||
        fileName.startsWith('.')) {
        Trace("language: refused file name " + fileName.toStdString());
        return false;
    }
    QFile file(CUiLoader::ResourcePath(fileName));
    if (!file.open(QIODevice::ReadOnly)) {
        Trace("language: cannot read " + fileName.toStdString());
        return false;
    }
    QHash<QString, QString> texts;
    QXmlStreamReader xml(&file);
    while (!xml.atEnd()) {
        // Every Text element counts, wherever it sits in the file; when an id repeats, the last
        // wording is kept because insert replaces the earlier one.
        if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == u"Text") {
            const QString id = xml.attributes().value("id").toString();
            const QString wording = xml.readElementText();
            // Elements without an id are dropped.
            if (!id.isEmpty()) {
                texts.insert(id, wording);
            }
        }
    }
    // The texts were parsed into a local table, so after an XML error the previous language stays
    // whole and file_ is unchanged.
    if (xml.hasError()) {
        Trace("language: " + fileName.toStdString() + ": " + xml.errorString().toStdString());
        return false;
    }
    texts_ = std::move(texts);
    file_ = fileName;
    return true;
}

QString CResourceManager::Text(const QString& key) const {
    return texts_.value(key, key);
}

void CResourceManager::SetTextId(QWidget* control, const QString& key) const {
    if (control) {
        control->setProperty("textid", key);
        ApplyTo(control);
    }
}

void CResourceManager::ApplyTo(QWidget* w) const {
    const QString textId = w->property("textid").toString();
    if (!textId.isEmpty()) {
        const QString text = Text(textId);
        // The casts are tried in order, so a widget gets at most one text slot; a window that is
        // none of these types gets the text as its title.
        if (auto* button = qobject_cast<QAbstractButton*>(w)) {
            button->setText(text);
        } else if (auto* label = qobject_cast<QLabel*>(w)) {
            label->setText(text);
        } else if (auto* edit = qobject_cast<QLineEdit*>(w)) {
            edit->setPlaceholderText(text);
        } else if (auto* group = qobject_cast<QGroupBox*>(w)) {
            group->setTitle(text);
        } else if (w->isWindow()) {
            w->setWindowTitle(text);
        }
    }
    const QString tipId = w->property("tooltipid").toString();
    if (!tipId.isEmpty()) {
        w->setToolTip(Text(tipId));
    }
    const QString itemIds = w->property("itemids").toString();
    if (!itemIds.isEmpty()) {
        if (auto* combo = qobject_cast<QComboBox*>(w)) {
            // Example: "a; b;;c" gives keys a, b and c for items 0 to 2; keys beyond the combo's
            // item count are ignored.
            const QStringList keys = itemIds.split(';', Qt::SkipEmptyParts);
            for (int i = 0; i < keys.size() && i < combo->count(); ++i) {
                combo->setItemText(i, Text(keys[i].trimmed()));
            }
        }
    }
}

void CResourceManager::ReloadText(QWidget* root) const {
    if (!root) {
        return;
    }
    ApplyTo(root);
    // findChildren searches recursively, so nested controls are reached as well.
    const auto children = root->findChildren<QWidget*>();
    for (QWidget* w : children) {
        ApplyTo(w);
    }
}

void CResourceManager::ReloadAllText() const {
    const auto windows = QApplication::topLevelWidgets();
    for (QWidget* w : windows) {
        ReloadText(w);
    }
}

QString Tr(std::string_view key) {
    // The conversion uses the view's length, so the key needs no terminating zero.
    return CResourceManager::GetInstance().Text(
        QString::fromUtf8(key.data(), static_cast<qsizetype>(key.size())));
}

}  // namespace q417::ui
