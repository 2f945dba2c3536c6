#pragma once

#include <QPixmap>
#include <QString>
#include <QStringList>

// Finds the logo picture among the application's resources: the first image that loads wins.
class AppLogoHelper {
public:
    AppLogoHelper() = delete;

    // Where the files are looked for.
    struct SearchRoots {
        QString resourcePath;  // installed data folder (<prefix>/share/quovell)
        QString bundlePath;    // the executable's folder; pictures in its "resources" folder
        QString currentPath;   // the process's current folder; pictures in its "images" folder
    };

    static SearchRoots defaultRoots();
    // Every place tried, in order: the compiled-in images, then for each picture name its three files.
    static QStringList candidates(const SearchRoots &roots);
    static QPixmap loadLogo();
    static QPixmap loadLogo(const SearchRoots &roots);
    // The logo drawn rather than loaded, for places that must show one when no picture ships: an
    // emerald rounded tile with a white play triangle and a coral spark, `side` points square.
    static QPixmap drawnLogo(int side, qreal devicePixelRatio = 1.0);
    // The logo every view shows: the picture when one loads, else the drawn logo of `side` points.
    static QPixmap logo(int side, qreal devicePixelRatio = 1.0);

    static const QStringList &imageNames();  // "quovell_desktop", "logo_mac-nobg", "logo_mac"
};
