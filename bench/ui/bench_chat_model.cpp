// The open conversation's rows as lines arrive: the cost of one line to the row model and to a
// listener that reads the new row the way a view's delegate does when it is made. Goal: under
// 20 µs per message on one core, the same at any conversation size.
#include "models/channel.h"
#include "ui/chat_message_model.h"

#include <QCoreApplication>
#include <QDate>
#include <QDateTime>
#include <QTime>
#include <benchmark/benchmark.h>
#include <chrono>
#include <sys/resource.h>

namespace {

const QString serverId = QStringLiteral("s1");
const QString ownNick = QStringLiteral("zoe");

// Deterministic talk: several speakers a few seconds apart, now and then a pause long enough to
// start a new group, days crossed on the way, texts of every length, some mentions.
class Talk
{
public:
    explicit Talk(QString target, bool channel)
        : _target(std::move(target))
        , _channel(channel)
        // An evening start, so the arrivals cross midnight.
        , _msecs(QDateTime(QDate(2026, 12, 14), QTime(20, 0), Qt::LocalTime).toMSecsSinceEpoch())
    {
    }

    ChatMessage next()
    {
        static const char *const words[] = {
            "the",   "build", "is",     "green", "again", "after", "that",     "fix",  "anyone",
            "seen",  "this",  "crash",  "on",    "start", "I",     "think",    "we",   "should",
            "merge", "it",    "today",  "lol",   "ok",    "sure",  "tomorrow", "logs", "please",
            "check", "the",   "deploy", "went",  "fine",  "what",  "about",    "the",  "release"};
        static const QString speakers[] = {
            QStringLiteral("alice"), QStringLiteral("bob"),   QStringLiteral("carol"),
            QStringLiteral("dave"),  QStringLiteral("erin"),  QStringLiteral("frank"),
            QStringLiteral("grace"), QStringLiteral("heidi"),
        };
        _msecs += 1000 + random() % 7000;
        if (random() % 200 == 0)
            _msecs += (6 + random() % 40) * 60'000;
        // Several lines in a row from one speaker, as people talk.
        if (random() % 3 == 0)
            _speaker = int(random() % (_channel ? std::size(speakers) : 2));
        const bool own = random() % 8 == 0;
        const QString &sender = own ? ownNick : (_channel ? speakers[_speaker] : _target);
        QString text;
        if (random() % 25 == 0)
            text = ownNick + u": ";
        const int wordCount = 1 + int(random() % (random() % 4 == 0 ? 60 : 12));
        for (int i = 0; i < wordCount; ++i) {
            if (i > 0)
                text += u' ';
            text += QLatin1StringView(words[random() % std::size(words)]);
        }
        MessageType type = MessageType::privmsg;
        const quint32 kind = random() % 100;
        if (kind < 3)
            type = MessageType::action;
        else if (_channel && kind < 5)
            type = MessageType::join;
        else if (_channel && kind < 7)
            type = MessageType::part;
        const QString id = QString::number(_msecs) + u"-k3x9q2-" + QString::number(++_count);
        return ChatMessage(id, serverId, _target, sender, text,
                           QDateTime::fromMSecsSinceEpoch(_msecs, Qt::UTC), type, own);
    }

    QList<ChatMessage> take(int count)
    {
        QList<ChatMessage> messages;
        messages.reserve(count);
        for (int i = 0; i < count; ++i)
            messages.append(next());
        return messages;
    }

private:
    quint32 random()
    {
        _seed = _seed * 1664525u + 1013904223u;
        return _seed >> 8;
    }

    QString _target;
    bool _channel;
    qint64 _msecs;
    quint32 _seed = 2024;
    int _speaker = 0;
    int _count = 0;
};

// How much of each row a stand-in view reads.
enum class Reading {
    none, // no listener: the model alone
    bound, // the roles a delegate needs to lay out a bubble
    required, // every role the chat screen's delegate declares as a required property
};

// Stands in for a list view: on new rows it reads what a delegate binds, on changed rows the
// changed roles again, and it counts the model's coarser signals.
class ViewProbe
{
public:
    ViewProbe(ChatMessageModel &model, Reading reading)
        : _model(model)
        , _roles(reading == Reading::required ? requiredRoles() : boundRoles())
    {
        QObject::connect(&model, &QAbstractItemModel::rowsRemoved, &model, [this] { ++removals; });
        QObject::connect(&model, &QAbstractItemModel::modelReset, &model, [this] { ++resets; });
        if (reading == Reading::none)
            return;
        QObject::connect(&model, &QAbstractItemModel::rowsInserted, &model,
                         [this](const QModelIndex &, int first, int last) {
                             for (int row = first; row <= last; ++row)
                                 _read(_model.index(row), _roles);
                         });
        QObject::connect(&model, &QAbstractItemModel::dataChanged, &model,
                         [this](const QModelIndex &topLeft, const QModelIndex &bottomRight,
                                const QList<int> &roles) {
                             for (int row = topLeft.row(); row <= bottomRight.row(); ++row)
                                 _read(_model.index(row), roles.isEmpty() ? _roles : roles);
                         });
    }

    static QList<int> boundRoles()
    {
        return {
            ChatMessageModel::ContentRole,       ChatMessageModel::IsFirstInGroupRole,
            ChatMessageModel::IsLastInGroupRole, ChatMessageModel::ShowDateSeparatorRole,
            ChatMessageModel::TimeTextRole,      ChatMessageModel::NickColorRole,
            ChatMessageModel::IsHighlightedRole,
        };
    }

    static QList<int> requiredRoles()
    {
        QList<int> roles;
        for (int role = ChatMessageModel::MessageIdRole; role <= ChatMessageModel::EmojiHtmlRole;
             ++role)
            roles.append(role);
        return roles;
    }

    int resets = 0;
    int removals = 0;

private:
    void _read(const QModelIndex &index, const QList<int> &roles)
    {
        for (int role : roles) {
            QVariant value = _model.data(index, role);
            benchmark::DoNotOptimize(value);
        }
    }

    ChatMessageModel &_model;
    QList<int> _roles;
};

// The slowest single arrival and the page faults taken, beside the mean: a list growing past
// its capacity moves every row once, which the mean spreads thin and a frame does not.
class ArrivalWatch
{
public:
    ArrivalWatch() { _faultsAtStart = _faults(); }

    template<typename Arrive> void time(Arrive &&arrive)
    {
        const auto start = std::chrono::steady_clock::now();
        arrive();
        _worst = std::max(_worst, std::chrono::steady_clock::now() - start);
    }

    void report(benchmark::State &state) const
    {
        state.counters["worst_us"] = std::chrono::duration<double, std::micro>(_worst).count();
        state.counters["page_faults"] = double(_faults() - _faultsAtStart);
    }

private:
    static long _faults()
    {
        rusage usage{};
        getrusage(RUSAGE_THREAD, &usage);
        return usage.ru_minflt + usage.ru_majflt;
    }

    long _faultsAtStart = 0;
    std::chrono::steady_clock::duration _worst{};
};

void prepare(ChatMessageModel &model)
{
    model.setCurrentNick(ownNick);
    model.setHighlightWords({QStringLiteral("deploy"), QStringLiteral("release")});
}

// A channel at its cap: each arrival is added to the channel (which drops its oldest hundred
// when full) and the rows follow. One iteration is one arrival; the argument is a Reading.
void BM_ChannelAtCap(benchmark::State &state)
{
    const auto reading = Reading(state.range(0));
    const int arrivals = int(state.max_iterations);
    Talk talk(QStringLiteral("#parlo"), true);
    Channel channel(QStringLiteral("#parlo"), serverId);
    for (const ChatMessage &message : talk.take(int(Channel::maxMessages)))
        channel.addMessage(message);
    const QList<ChatMessage> incoming = talk.take(arrivals);
    ChatMessageModel model;
    prepare(model);
    model.sync(channel.messages());
    ViewProbe view(model, reading);
    qsizetype next = 0;
    ArrivalWatch watch;
    for (auto _ : state) {
        watch.time([&] {
            channel.addMessage(incoming.at(next++));
            model.sync(channel.messages());
        });
    }
    watch.report(state);
    state.counters["resets"] = view.resets;
    state.counters["removals"] = view.removals;
    state.counters["rows"] = model.rowCount();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ChannelAtCap)
    ->ArgName("reading")
    ->Arg(int(Reading::bound))
    ->Arg(int(Reading::none))
    ->Arg(int(Reading::required))
    ->Iterations(10'000)
    ->Unit(benchmark::kMicrosecond);

// A query with no cap, filled to the argument untimed, then a batch of arrivals timed one per
// iteration: the same figure at every size shows that nothing grows with the conversation.
void BM_QueryGrowing(benchmark::State &state)
{
    const int size = int(state.range(0));
    const int arrivals = int(state.max_iterations);
    Talk talk(QStringLiteral("bob"), false);
    QList<ChatMessage> messages = talk.take(size);
    const QList<ChatMessage> incoming = talk.take(arrivals);
    // The list's own growth is the caller's cost, not the model's.
    messages.reserve(size + arrivals);
    ChatMessageModel model;
    prepare(model);
    model.sync(messages);
    ViewProbe view(model, Reading::bound);
    qsizetype next = 0;
    ArrivalWatch watch;
    for (auto _ : state) {
        watch.time([&] {
            messages.append(incoming.at(next++));
            model.sync(messages);
        });
    }
    watch.report(state);
    state.counters["resets"] = view.resets;
    state.counters["removals"] = view.removals;
    state.counters["rows"] = model.rowCount();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_QueryGrowing)
    ->Arg(2'000)
    ->Arg(5'000)
    ->Arg(10'000)
    ->Arg(20'000)
    ->Iterations(2'000)
    ->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    // The model's midnight timer wants an application object.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
