#pragma once

#include <QMetaType>
#include <QString>

// Row, button and menu actions. The numbers matter: painters treat 0..55 as buttons
// and the icon table is indexed by them.
enum Action {
    TriangleOpen = 14,
    TriangleClose = 15,
    SelectOrder = 16,
    Correlation = 17,
    SuffixExcel = 22,
    SuffixGif = 23,
    SuffixImg = 24,
    SuffixLink = 25,
    SuffixMP3 = 26,
    SuffixMP4 = 27,
    SuffixMP4Pause = 28,
    SuffixPdf = 29,
    SuffixPpt = 30,
    SuffixTxt = 31,
    SuffixUnknown = 32,
    SuffixWord = 33,
    SuffixZip = 34,
    Wait1 = 36,
    Wait2 = 37,
    Wait3 = 38,
    ImgSelectB = 40,
    Delete = 42,
    Reboot = 49,
    Download = 51,
    NeedUp = 54,
    Title = 56,
    Content = 57,
    Clicked = 58,
    DoubleClicked = 59,
    Online = 60,
    Offline = 61,
    Chinese = 62,
    English = 63,
    UpgradeTick = 65,
    NoAction = 66,
};
Q_DECLARE_METATYPE(Action)

// Icon resource of an action; empty for actions without an icon.
QString actionIcon(int action);
