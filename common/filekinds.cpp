/*
 * Sorts file names into kinds by suffix and gives each kind its patterns and icon. One static
 * table holds the data; a hash derived from it on first use answers kindOf(), while patterns() and
 * icon() index the table directly by the enum value. Both are built once and not changed
 * afterwards.
 */
#include "filekinds.h"

#include <QHash>

namespace FileKinds {

namespace {

struct KindEntry
{
    Kind kind;
    QStringList patterns;
    QString icon;
};

// The entries must stand in the order of the enum Kind, because at(kind) uses the enum value as
// index: Video is 5 and finds the sixth entry. A kind added to one place must be added at the same
// position in the other.
const QVector<KindEntry> &table()
{
    static const QVector<KindEntry> kinds = {
        { Spreadsheet,
            { "*.xls", "*.xlt", "*.xla", "*.csv", "*.xlsx", "*.xlsm", "*.xlsb", "*.xltx", "*.xltm", "*.xlam" },
            ":/magic/img/suffix/excel.svg" },
        { AnimatedImage, { "*.gif" }, ":/magic/img/suffix/gif.svg" },
        { Image,
            { "*.ico", "*.bmp", "*.jpg", "*.png", "*.tif", "*.pcx", "*.tga", "*.exif", "*.fpx", "*.svg", "*.psd",
                "*.cdr", "*.pcd", "*.dxf", "*.ufo", "*.eps", "*.ai", "*.raw", "*.WMF", "*.webp", "*.avif", "*.apng" },
            ":/magic/img/suffix/img.svg" },
        { Shortcut, { "*.lnk" }, ":/magic/img/suffix/link.svg" },
        { Audio, { "*.MP3", "*.WMA", "*.WAV", "*.APE", "*.FLAC", "*.OGG", "*.AAC" }, ":/magic/img/suffix/MP3.svg" },
        { Video, { "*.AVI", "*.mov", "*.rmvb", "*.rm", "*.FLV", "*.mp4", "*.3GP" }, ":/magic/img/suffix/MP4.svg" },
        { Pdf, { "*.pdf" }, ":/magic/img/suffix/pdf.svg" },
        { Presentation,
            { "*.pptx", "*.potx", "*.potm", "*.ppsx", "*.ppsm", "*.pps", "*.ppam", "*.ppa", "*.pot", "*.pptm",
                "*.ppt" },
            ":/magic/img/suffix/ppt.svg" },
        { Text, { "*.txt" }, ":/magic/img/suffix/txt.svg" },
        { Document, { "*.docx", "*.doc", "*.dotx", "*.dotm", "*.dot", "*.docm" }, ":/magic/img/suffix/word.svg" },
        { Archive, { "*.zip", "*.rar", "*.7z", "*.tar", "*.gz", "*.bz2" }, ":/magic/img/suffix/zip.svg" },
        { Other, {}, ":/magic/img/suffix/unknown.svg" },
    };
    return kinds;
}

// Lower-cased pattern -> kind of the first list holding it (a list of 10,000 names is sorted
// through this, so it is built once).
const QHash<QString, Kind> &lookup()
{
    static const QHash<QString, Kind> map = [] {
        QHash<QString, Kind> m;
        for (const KindEntry &entry : table()) {
            for (const QString &pattern : entry.patterns) {
                const QString key = pattern.toLower();
                // Keeps the first entry, so a pattern put into two lists belongs to the earlier
                // kind.
                if (!m.contains(key))
                    m.insert(key, entry.kind);
            }
        }
        return m;
    }();
    return map;
}

} // namespace

// The reference points into the static table and stays valid until the program ends.
const QStringList &patterns(Kind kind)
{
    return table().at(kind).patterns;
}

Kind kindOf(const QString &fileName)
{
    // The last dot decides: "backup.tar.gz" is looked up as "*.gz" and is an Archive, "Song.MP3"
    // becomes "*.mp3" and is Audio. A name without a dot, or with an unlisted suffix, is Other.
    const int dot = fileName.lastIndexOf(QLatin1Char('.'));
    if (dot < 0)
        return Other;
    return lookup().value(QLatin1String("*.") + fileName.mid(dot + 1).toLower(), Other);
}

QString icon(Kind kind)
{
    return table().at(kind).icon;
}

// Kept out of the table because it marks a state of playback, not a kind of file.
QString playingIcon()
{
    return QStringLiteral(":/magic/img/suffix/MP4_pause.svg");
}

} // namespace FileKinds
