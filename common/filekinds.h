#pragma once

#include <QString>
#include <QStringList>

// The kinds of files the program tells apart by name, each with its patterns and icon. A file's kind
// is the first list that holds "*." plus its suffix (after the last dot), compared ignoring case.
namespace FileKinds {

enum Kind {
    Spreadsheet,
    AnimatedImage,
    Image,
    Shortcut,
    Audio,
    Video,
    Pdf,
    Presentation,
    Text,
    Document,
    Archive,
    Other
};

// The patterns of a kind, in lookup order; empty for Other.
const QStringList &patterns(Kind kind);
Kind kindOf(const QString &fileName);
// The resource path of the kind's icon.
QString icon(Kind kind);
inline QString iconOf(const QString &fileName)
{
    return icon(kindOf(fileName));
}
inline bool isVideo(const QString &fileName)
{
    return kindOf(fileName) == Video;
}
// The icon of a recording being played.
QString playingIcon();

} // namespace FileKinds
