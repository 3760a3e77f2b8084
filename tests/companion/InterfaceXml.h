#pragma once
// The members of one interface in an introspection text, one line each ("method GameStart in
// i mode, in i effect, out b applied"), sorted: two texts describe the same interface when
// their lists are equal, whatever the order, comments and annotations.
#include <QString>
#include <QStringList>
#include <QXmlStreamReader>

namespace q417::ui::test {

inline QStringList InterfaceMembers(const QString& xml, const QString& interfaceName) {
    QStringList members;
    QXmlStreamReader reader(xml);
    bool inside = false;
    QString current;
    QStringList args;
    bool signal = false;
    auto attr = [&](const char* name) { return reader.attributes().value(name).toString(); };
    while (!reader.atEnd()) {
        reader.readNext();
        const QString tag = reader.name().toString();
        if (reader.isStartElement()) {
            if (tag == "interface") {
                inside = attr("name") == interfaceName;
            } else if (!inside) {
                continue;
            } else if (tag == "method" || tag == "signal") {
                current = tag + ' ' + attr("name");
                args.clear();
                signal = tag == "signal";
            } else if (tag == "arg") {
                // A signal's arguments only go out, whether a text says so or not.
                const QString direction = signal ? QString() : attr("direction");
                args << (direction.isEmpty() ? QString() : direction + ' ') + attr("type") + ' ' +
                            attr("name");
            } else if (tag == "property") {
                members << "property " + attr("name") + ' ' + attr("type") + ' ' + attr("access");
            }
        } else if (reader.isEndElement() && inside) {
            if (tag == "method" || tag == "signal") {
                members << current + ' ' + args.join(", ");
            } else if (tag == "interface") {
                inside = false;
            }
        }
    }
    if (reader.hasError()) {
        return {"unreadable: " + reader.errorString()};
    }
    members.sort();
    return members;
}

}  // namespace q417::ui::test
