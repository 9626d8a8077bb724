#include "xmltreereader.h"

#include <QStringDecoder>

#include <optional>

namespace {

struct Place
{
    qint64 line = 0;
    qint64 column = 0;
};

Place placeOf(const QXmlStreamReader &reader)
{
    return {reader.lineNumber(), reader.columnNumber() + 1};
}

// Without it the reader keeps an undeclared entity as it was written in an attribute, and
// drops it from text after a DTD.
class RefusingEntityResolver : public QXmlStreamEntityResolver
{
public:
    explicit RefusingEntityResolver(const QXmlStreamReader &reader) : reader(reader) {}

    QString resolveUndeclaredEntity(const QString &name) override
    {
        refuse(QStringLiteral("entity '%1' cannot be resolved").arg(name));
        return QString();
    }
    QString resolveEntity(const QString &publicId, const QString &systemId) override
    {
        refuse(QStringLiteral("external entity '%1' cannot be resolved")
                   .arg(systemId.isEmpty() ? publicId : systemId));
        return QString();
    }

    std::optional<std::pair<QString, Place>> refusal;

private:
    void refuse(const QString &why)
    {
        if (!refusal)
            refusal.emplace(why, placeOf(reader));
    }
    const QXmlStreamReader &reader;
};

// The encoding the reader decoded the bytes with: a byte-order mark or the shape of a leading
// '<' first, then the declaration, else UTF-8.
QByteArray encodingName(const QByteArray &bytes, const QString &declared)
{
    if (const auto found = QStringConverter::encodingForData(bytes, u'<'))
        return QStringConverter::nameForEncoding(*found);
    return declared.isEmpty() ? QByteArrayLiteral("UTF-8") : declared.toLatin1();
}

Place placeInText(const QString &text, qsizetype end)
{
    Place place{1, 1};
    for (qsizetype c = 0; c < end; ++c) {
        if (text.at(c) == u'\n') {
            ++place.line;
            place.column = 1;
        } else if (!text.at(c).isLowSurrogate()) {
            ++place.column;
        }
    }
    return place;
}

qsizetype firstLoneSurrogate(const QString &text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
            ++i;
        else if (c.isSurrogate())
            return i;
    }
    return -1;
}

// Where the first byte sequence that is not in the document's encoding starts, if there is
// one. The UTF-16 decoder lets unpaired surrogates through, so they are looked for apart.
std::optional<Place> firstBadlyEncoded(const QByteArray &bytes, const QByteArray &encoding)
{
    // Stateless, it also fails on a sequence that the end of the bytes cuts short.
    QStringDecoder whole(encoding.constData(), QStringConverter::Flag::Stateless);
    if (!whole.isValid())
        return std::nullopt;
    const QString text = whole.decode(bytes);
    // The UTF-16 and UTF-32 decoders do not fail on a last code unit that is cut short.
    const qsizetype unit = encoding.toUpper().startsWith("UTF-16")   ? 2
                           : encoding.toUpper().startsWith("UTF-32") ? 4
                                                                     : 1;
    if (!whole.hasError() && bytes.size() % unit != 0) {
        QStringDecoder complete(encoding.constData(), QStringConverter::Flag::Stateless);
        const QString before = complete.decode(bytes.left(bytes.size() - bytes.size() % unit));
        return placeInText(before, before.size());
    }
    if (!whole.hasError()) {
        const qsizetype lone = firstLoneSurrogate(text);
        return lone < 0 ? std::nullopt : std::optional<Place>(placeInText(text, lone));
    }
    // Rare, so it may go one byte at a time to find the place.
    QStringDecoder decoder(encoding.constData());
    QString before;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const QString part = decoder.decode(QByteArrayView(bytes.constData() + i, 1));
        if (decoder.hasError()) {
            const qsizetype bad = part.indexOf(QChar::ReplacementCharacter);
            before += part.left(bad < 0 ? part.size() : bad);
            break;
        }
        before += part;
    }
    return placeInText(before, before.size());
}

// One element still open, with the text that has come since its last child.
struct OpenElement
{
    std::shared_ptr<XMLNode::Data> node;
    QString pendingText;
    bool inText = false;

    void flushText()
    {
        if (inText)
            node->texts.push_back(pendingText.toStdWString());
        pendingText.clear();
        inText = false;
    }
};

std::shared_ptr<XMLNode::Data> newElement(const QXmlStreamReader &reader)
{
    auto node = std::make_shared<XMLNode::Data>();
    node->name = reader.name().toString().toStdWString();
    for (const QXmlStreamAttribute &a : reader.attributes())
        node->attributes.emplace_back(a.qualifiedName().toString().toStdWString(),
                                      a.value().toString().toStdWString());
    return node;
}

} // namespace

std::shared_ptr<XMLNode::Data> XmlTreeReader::read(QXmlStreamReader &reader,
                                                   const QByteArray *bytes, XMLError *error)
{
    RefusingEntityResolver resolver(reader);
    reader.setEntityResolver(&resolver);
    std::shared_ptr<XMLNode::Data> root;
    std::vector<OpenElement> open;
    std::optional<std::pair<QString, Place>> failure;
    QString declaredEncoding;

    while (!failure && !reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (resolver.refusal) {
            failure = resolver.refusal;
            break;
        }
        switch (token) {
        case QXmlStreamReader::StartDocument:
            declaredEncoding = reader.documentEncoding().toString();
            break;
        case QXmlStreamReader::DTD:
            // The reader leaves external entities out without a word; what they stood for is
            // lost, so a graph that declares one is refused.
            for (const QXmlStreamEntityDeclaration &e : reader.entityDeclarations())
                if (!e.systemId().isEmpty() || !e.publicId().isEmpty())
                    failure.emplace(QStringLiteral("external entity '%1' cannot be resolved")
                                        .arg(e.name().toString()),
                                    placeOf(reader));
            break;
        case QXmlStreamReader::EntityReference:
            failure.emplace(
                QStringLiteral("entity '%1' cannot be resolved").arg(reader.name().toString()),
                placeOf(reader));
            break;
        case QXmlStreamReader::StartElement:
            if (int(open.size()) >= maxDepth) {
                failure.emplace(
                    QStringLiteral("elements nested more than %1 levels deep").arg(maxDepth),
                    placeOf(reader));
                break;
            }
            if (!open.empty() && open.back().node->children.size() >= maxChildren) {
                failure.emplace(QStringLiteral("element '%1' has more than %2 child elements")
                                    .arg(QString::fromStdWString(open.back().node->name))
                                    .arg(maxChildren),
                                placeOf(reader));
                break;
            }
            if (!open.empty())
                open.back().flushText();
            open.push_back({newElement(reader), QString(), false});
            break;
        case QXmlStreamReader::EndElement:
            if (open.empty())
                break;
            open.back().flushText();
            if (open.size() == 1)
                root = open.back().node;
            else
                open[open.size() - 2].node->children.push_back(open.back().node);
            open.pop_back();
            break;
        case QXmlStreamReader::Characters:
            if (!open.empty() && (!reader.isWhitespace() || open.back().inText)) {
                open.back().pendingText += reader.text();
                open.back().inText = true;
            }
            break;
        default:
            break;
        }
    }
    reader.setEntityResolver(nullptr);

    if (!failure && bytes) {
        const QByteArray encoding = encodingName(*bytes, declaredEncoding);
        if (const std::optional<Place> bad = firstBadlyEncoded(*bytes, encoding))
            failure.emplace(
                QStringLiteral("bytes that are not %1").arg(QString::fromLatin1(encoding)), *bad);
    }
    if (!failure && reader.hasError())
        failure.emplace(reader.errorString(), placeOf(reader));
    if (!failure && !root)
        failure.emplace(QStringLiteral("no element in the document"), placeOf(reader));
    if (failure) {
        if (error) {
            error->message = failure->first;
            error->line = failure->second.line;
            error->column = failure->second.column;
        }
        return nullptr;
    }
    return root;
}
