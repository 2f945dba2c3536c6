#include "design/AppLogoHelper.h"

#include <QCoreApplication>
#include <QDir>
#include <QImageReader>

const QStringList &AppLogoHelper::imageNames()
{
    static const QStringList names = {QStringLiteral("quovell_desktop"), QStringLiteral("logo_mac-nobg"),
                                      QStringLiteral("logo_mac")};
    return names;
}

AppLogoHelper::SearchRoots AppLogoHelper::defaultRoots()
{
    const QString appDir = QCoreApplication::applicationDirPath();
    return SearchRoots{QDir::cleanPath(appDir + QStringLiteral("/../share/quovell")), appDir, QDir::currentPath()};
}

QStringList AppLogoHelper::candidates(const SearchRoots &roots)
{
    QStringList out;
    for (const QString &name : imageNames())
        out << QStringLiteral(":/images/%1.png").arg(name);
    for (const QString &name : imageNames()) {
        const QString file = name + QStringLiteral(".png");
        out << roots.resourcePath + QLatin1Char('/') + file;
        out << roots.bundlePath + QStringLiteral("/resources/") + file;
        out << roots.currentPath + QStringLiteral("/images/") + file;
    }
    return out;
}

QPixmap AppLogoHelper::loadLogo()
{
    return loadLogo(defaultRoots());
}

QPixmap AppLogoHelper::loadLogo(const SearchRoots &roots)
{
    for (const QString &path : candidates(roots)) {
        QImageReader reader(path);
        const QImage img = reader.read();
        if (!img.isNull())
            return QPixmap::fromImage(img);
    }
    return QPixmap();
}
