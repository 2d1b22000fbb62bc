/*
 * Keeps a table of header rules and runs it over the header list of each outgoing request the
 * stack hands to the hook. addHeader(), removeHeader() and configure() check a rule and store it
 * under a rising id; doRegister() installs the hook, which walks the table in that order. The
 * table and its mutex sit in a block that the hook co-owns, so the hook needs no pointer to the
 * manipulator and rules can change between requests. A process-wide slot admits one registered
 * manipulator, and doUnregister() frees it for another.
 */
#include "sip/SipHeadersManipulator.h"

#include "core/Log.h"
#include "core/ProgrammingError.h"
#include "core/Utils.h"
#include "stack/Endpoint.h"

#include <QRegularExpression>
#include <atomic>

namespace sip {

namespace {

// The stack hook reaches one manipulator at a time.
std::atomic<SipHeadersManipulator*> activeManipulator{nullptr};

bool sameName(const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

// A request without these cannot be sent or matched to its answers, so no rule may touch them.
bool isCoreHeader(const QString& name)
{
    // SIP's short forms are listed too: a rule for "f" would otherwise get past the check and
    // touch From.
    for (const char* core : {"Via", "v", "From", "f", "To", "t", "Call-ID", "i", "CSeq", "Max-Forwards"})
        if (sameName(name, QLatin1String(core)))
            return true;
    return false;
}

// A name that is a SIP token and a value without line breaks: anything else would let a rule
// write other headers or break the request.
bool usableHeader(const QString& name, const QString& value)
{
    static const QRegularExpression token(QStringLiteral("^[A-Za-z0-9.!%*_+`'~-]+$"));
    // The pattern needs at least one character, so an empty name is refused. removeHeader() passes
    // an empty value, which leaves just the name to be judged.
    if (!token.match(name).hasMatch() || value.contains(QLatin1Char('\r')) || value.contains(QLatin1Char('\n'))
        || value.contains(QChar(0))) {
        LOGE("header manipulation refused: '%@' is not a header name with a single-line value", name);
        return false;
    }
    if (isCoreHeader(name)) {
        LOGE("header manipulation refused: %@ belongs to the stack", name);
        return false;
    }
    return true;
}

} // namespace

void SipHeaderManipulation::setSipCommand(const QString& command)
{
    if (command.isEmpty())
        core::ProgrammingError::raise(QStringLiteral("Nil is bad!"));
    mSipCommand = command;
}

// Rules run in id order, the order in which they were added. freeId holds the last id handed out,
// not the next one. The mutex guards both the counter and the map.
struct SipHeadersManipulator::Rules {
    std::mutex lock;
    qint64 freeId = 0;
    std::map<qint64, SipHeaderManipulation> manipulations;

    void apply(const QString& method, stack::HeaderList& headers)
    {
        std::lock_guard guard(lock);
        for (const auto& [id, rule] : manipulations) {
            // Methods are compared exactly, case included, as SIP defines them, while header names
            // are compared without regard to case.
            if (rule.sipCommand() != method)
                continue;
            const QString name = rule.commandHeader();
            auto named = [&](const QPair<QString, QString>& h) { return sameName(h.first, name); };
            // Remove drops every header of the name; Add gives way to one already present. So
            // removing X and then adding X replaces its value, while adding X and then removing X
            // leaves the request without it.
            if (rule.type() == SipHeaderManipulation::Remove)
                headers.removeIf(named);
            else if (std::none_of(headers.begin(), headers.end(), named))
                headers.append({name, rule.headerValue()});
        }
    }
};

SipHeadersManipulator::SipHeadersManipulator()
    : mRules(std::make_shared<Rules>())
{
}

SipHeadersManipulator::~SipHeadersManipulator()
{
    // compare_exchange_strong overwrites its first argument when it fails, hence the local copy.
    // The slot is emptied only if this manipulator holds it, so destroying an unregistered one
    // does not evict the active one.
    SipHeadersManipulator* self = this;
    activeManipulator.compare_exchange_strong(self, nullptr);
}

qint64 SipHeadersManipulator::store(SipHeaderManipulation rule)
{
    std::lock_guard guard(mRules->lock);
    // Counting up before use makes the first id 1 and leaves 0 free to mean a refused rule.
    const qint64 id = ++mRules->freeId;
    mRules->manipulations.emplace(id, std::move(rule));
    return id;
}

qint64 SipHeadersManipulator::addHeader(const QString& header, const QString& value, const QString& command)
{
    SipHeaderManipulation rule;
    rule.setSipCommand(command);
    if (!usableHeader(header, value))
        return 0;
    rule.setType(SipHeaderManipulation::Add);
    rule.setCommandHeader(header);
    rule.setHeaderValue(value);
    return store(std::move(rule));
}

qint64 SipHeadersManipulator::removeHeader(const QString& header, const QString& command)
{
    SipHeaderManipulation rule;
    rule.setSipCommand(command);
    if (!usableHeader(header, {}))
        return 0;
    rule.setType(SipHeaderManipulation::Remove);
    rule.setCommandHeader(header);
    return store(std::move(rule));
}

void SipHeadersManipulator::removeManipulation(qint64 id)
{
    std::lock_guard guard(mRules->lock);
    // An id that is unknown, 0 included, erases nothing.
    mRules->manipulations.erase(id);
}

std::optional<SipHeaderManipulation> SipHeadersManipulator::obtainManipulation(qint64 id) const
{
    std::lock_guard guard(mRules->lock);
    const auto it = mRules->manipulations.find(id);
    if (it == mRules->manipulations.end())
        return std::nullopt;
    // Hands out a copy made under the lock; changing it does not change the stored rule.
    return it->second;
}

void SipHeadersManipulator::applyTo(const QString& method, stack::HeaderList& headers) const
{
    mRules->apply(method, headers);
}

void SipHeadersManipulator::configure()
{
    // A missing setting converts to an empty list and adds no rules. Rules are added to those
    // already there, not swapped for them.
    const QVariantList entries = core::Utils::objectFromUserDefaultsForPath(QStringLiteral("sipHeaders")).toList();
    for (const QVariant& entry : entries) {
        const QVariantMap rule = entry.toMap();
        const QString type = rule.value(QStringLiteral("type")).toString();
        const QString header = rule.value(QStringLiteral("header")).toString();
        const QString command = rule.value(QStringLiteral("command")).toString();
        // Checked here so that the faulty entry is logged before the error is raised; an entry of
        // unknown type falls through to the type error below instead.
        if (command.isEmpty() && (type == QLatin1String("add") || type == QLatin1String("remove"))) {
            LOGE("Header manipulation without a command: %@", entry);
            core::ProgrammingError::raise(QStringLiteral("Check settings.xml"));
        }
        if (type == QLatin1String("add")) {
            addHeader(header, rule.value(QStringLiteral("value")).toString(), command);
        } else if (type == QLatin1String("remove")) {
            removeHeader(header, command);
        } else {
            LOGE("Unknown header manipulation type: %@", entry);
            core::ProgrammingError::raise(QStringLiteral("Check settings.xml"));
        }
    }
}

void SipHeadersManipulator::doRegister(stack::Endpoint& endpoint)
{
    SipHeadersManipulator* expected = nullptr;
    // On failure "expected" receives the current holder. Finding this object there means a
    // repeated registration, which is allowed and sets the hook again.
    if (!activeManipulator.compare_exchange_strong(expected, this) && expected != this)
        core::ProgrammingError::raise(QStringLiteral("Already registered"));
    endpoint.setOutgoingRequestHook(
        [rules = mRules](const QString& method, stack::HeaderList& headers) { rules->apply(method, headers); });
    mRegistered = true;
}

void SipHeadersManipulator::doUnregister(stack::Endpoint& endpoint)
{
    // The hook goes before the slot is freed. In the reverse order another manipulator could
    // register in between and have its new hook wiped.
    endpoint.setOutgoingRequestHook(nullptr);
    SipHeadersManipulator* self = this;
    activeManipulator.compare_exchange_strong(self, nullptr);
    mRegistered = false;
}

} // namespace sip
