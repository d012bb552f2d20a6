/*
 * Maps action numbers to the resource paths of their icons through one fixed table.
 */
#include "action.h"

#include <QHash>

// Takes an int, so a number that is no Action is allowed and gives an empty string like any other
// missing key. actionIcon(SuffixPdf), number 29, gives the pdf.svg path, while Title, number 56,
// gives an empty string.
QString actionIcon(int action)
{
    // Built once, on the first call, and shared afterwards. File names do not follow the action
    // names (Download uses import.svg), so a new action with an icon needs its own row here.
    static const QHash<int, QString> icons = {
        {TriangleOpen, QStringLiteral(":/magic/img/commonWord_triangle_open.svg")},
        {TriangleClose, QStringLiteral(":/magic/img/commonWord_triangle_close.svg")},
        {SelectOrder, QStringLiteral(":/magic/img/selectorder.svg")},
        {Correlation, QStringLiteral(":/magic/img/correlation.svg")},
        {SuffixExcel, QStringLiteral(":/magic/img/suffix/excel.svg")},
        {SuffixGif, QStringLiteral(":/magic/img/suffix/gif.svg")},
        {SuffixImg, QStringLiteral(":/magic/img/suffix/img.svg")},
        {SuffixLink, QStringLiteral(":/magic/img/suffix/link.svg")},
        {SuffixMP3, QStringLiteral(":/magic/img/suffix/MP3.svg")},
        {SuffixMP4, QStringLiteral(":/magic/img/suffix/MP4.svg")},
        {SuffixMP4Pause, QStringLiteral(":/magic/img/suffix/MP4_pause.svg")},
        {SuffixPdf, QStringLiteral(":/magic/img/suffix/pdf.svg")},
        {SuffixPpt, QStringLiteral(":/magic/img/suffix/ppt.svg")},
        {SuffixTxt, QStringLiteral(":/magic/img/suffix/txt.svg")},
        {SuffixUnknown, QStringLiteral(":/magic/img/suffix/unknown.svg")},
        {SuffixWord, QStringLiteral(":/magic/img/suffix/word.svg")},
        {SuffixZip, QStringLiteral(":/magic/img/suffix/zip.svg")},
        {Wait1, QStringLiteral(":/magic/img/wait1.svg")},
        {Wait2, QStringLiteral(":/magic/img/wait2.svg")},
        {Wait3, QStringLiteral(":/magic/img/wait3.svg")},
        {ImgSelectB, QStringLiteral(":/magic/img/imgselectb.svg")},
        {Delete, QStringLiteral(":/magic/img/commonWord_menu_del.svg")},
        {Reboot, QStringLiteral(":/magic/img/reboot.svg")},
        {Download, QStringLiteral(":/magic/img/import.svg")},
        {NeedUp, QStringLiteral(":/magic/img/needup.svg")},
        {Online, QStringLiteral(":/magic/img/online.svg")},
        {Offline, QStringLiteral(":/magic/img/offline.svg")},
        {Chinese, QStringLiteral(":/magic/img/zhongwen.svg")},
        {English, QStringLiteral(":/magic/img/yingwen.svg")},
    };
    // A hash lookup tolerates the gaps in the numbering, and value() returns a default QString
    // without inserting anything.
    return icons.value(action);
}
