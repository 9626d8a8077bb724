/*
 * Free helpers without state of their own: what must last between calls, such as a rendered
 * picture and its key, belongs to the caller. Only openHelp reaches out to the current MainUI
 * backend.
 */
#include "hosthelpers.h"

#include "mainui.h"

#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <vector>

void openHelp(const QString &page, const QString &anchor)
{
    MainUI::backend()->openHelp(page, anchor);
}

QPixmap *renderSVG(double size, const QString &path, QPixmap *cache, void **cacheKey)
{
    if (!cache)
        return nullptr;
    // Rounds to the nearest pixel, so 16.5 gives 17; sizes outside 1 to 4096, and NaN, fall back
    // to 16.
    const int pixels = size >= 1.0 && size <= 4096.0 ? int(size + 0.5) : 16;
    // The pixel count itself is stored as the pointer value and is never dereferenced. The path is
    // not part of it, so each picture needs its own cache and key.
    const auto key = reinterpret_cast<void *>(static_cast<std::intptr_t>(pixels));
    if (!cache->isNull() && cacheKey && *cacheKey == key)
        return cache;
    QSvgRenderer renderer(path);
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels. If the SVG is not valid, this transparent picture is
    // the result.
    image.fill(Qt::transparent);
    if (renderer.isValid()) {
        QPainter painter(&image);
        renderer.render(&painter);
    }
    *cache = QPixmap::fromImage(image);
    if (cacheKey)
        *cacheKey = key;
    return cache;
}

QString detach(const QString &text)
{
    if (text.isNull())
        return QString();
    return QString(text.constData(), text.size());
}

QString stringFromStringList(const QStringList &list, int maxChars)
{
    QString text = list.join(QStringLiteral(", "));
    // With maxChars 10, a text of 12 characters keeps 7 and gains "...". Limits of 3 or less leave
    // it whole.
    if (maxChars > 3 && text.size() > maxChars)
        text = text.left(maxChars - 3) + QStringLiteral("...");
    return text;
}

void sortIntInt(int *keys, int *values, int from, int to)
{
    if (!keys || !values || to - from < 2)
        return;
    // Sorts indexes instead of the data, so one order serves both arrays: keys 3, 1, 2 from index
    // 0 give the order 1, 2, 0.
    std::vector<int> order(size_t(to - from));
    std::iota(order.begin(), order.end(), from);
    std::stable_sort(order.begin(), order.end(),
                     [keys](int a, int b) { return keys[a] < keys[b]; });
    // Collected aside first, since writing in place would overwrite entries still to be read.
    std::vector<int> k, v;
    k.reserve(order.size());
    v.reserve(order.size());
    for (int i : order) {
        k.push_back(keys[i]);
        v.push_back(values[i]);
    }
    std::copy(k.begin(), k.end(), keys + from);
    std::copy(v.begin(), v.end(), values + from);
}
