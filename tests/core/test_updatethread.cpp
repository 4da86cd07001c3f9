// The update thread: the "UpdateItem" meta-type and the queued report signal that carries the
// update's events, in order, to a receiver on the interface thread.
#include "core/updatethread.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QMetaType>
#include <QObject>

#include <functional>
#include <vector>

#include "core/indexmanager.h"
#include "tests/support/testdir.h"

namespace {

void ensureApplication()
{
    if (QCoreApplication::instance() == nullptr) {
        static int argc = 1;
        static char name[] = "core_tests";
        static char* argv[] = {name, nullptr};
        new QCoreApplication(argc, argv);   // lives until the process ends
    }
}

} // namespace

// Stands in for the progress dialog: a slot connected by name, as the dialog connects it.
class ReportReceiver : public QObject {
    Q_OBJECT
public:
    std::vector<UpdateItem> items;
    bool allOnReceiverThread = true;

public slots:
    void set_report(UpdateItem item)
    {
        allOnReceiverThread = allOnReceiverThread && QThread::currentThread() == thread();
        items.push_back(item);
    }
};

namespace {

// Runs the thread to its end and delivers every queued report. `beforeStart` runs on this
// thread once the thread object is set up, just before it starts.
std::vector<UpdateItem> runThread(const std::string& indexName, bool* onReceiverThread = nullptr,
                                  const std::function<void()>& beforeStart = {})
{
    ensureApplication();
    ReportReceiver receiver;
    CUpdateThread* thread = new CUpdateThread;
    thread->indexName = indexName;
    if (beforeStart)
        beforeStart();
    EXPECT_TRUE(QObject::connect(thread, SIGNAL(report(UpdateItem)), &receiver,
                                 SLOT(set_report(UpdateItem)), Qt::QueuedConnection));
    QEventLoop loop;
    QObject::connect(thread, &QThread::finished, &loop, &QEventLoop::quit, Qt::QueuedConnection);
    thread->start();
    loop.exec();
    thread->wait();
    QCoreApplication::processEvents();
    delete thread;
    if (onReceiverThread)
        *onReceiverThread = receiver.allOnReceiverThread;
    return receiver.items;
}

TEST(UpdateThread, RegistersTheMetaTypeAndReportsNothingForAnEmptyName)
{
    {
        CUpdateThread registering;
        EXPECT_EQ(nullptr, registering.parent());
        EXPECT_TRUE(registering.indexName.empty());
        EXPECT_STREQ("CUpdateThread", registering.metaObject()->className());
    }
    const int id = QMetaType::type("UpdateItem");
    EXPECT_NE(int(QMetaType::UnknownType), id);
    CUpdateThread again;   // registering twice changes nothing
    EXPECT_EQ(id, QMetaType::type("UpdateItem"));

    EXPECT_TRUE(runThread("").empty());
}

TEST(UpdateThread, DeliversEveryEventInOrderOnTheReceiverThread)
{
    TempDir app, sources, store;
    AppDirScope scope(app.path());
    sources.write("one.txt", "first");
    sources.write("sub/two.txt", "second");
    sources.write("sub/three.txt", "third");
    CIndexManager* manager = CIndexManager::getInstance();
    IndexRecord record;
    record.location = store.path();
    record.sourceDirs = {sources.path()};
    const std::string name = "update-thread-test";
    ASSERT_EQ(CatalogueOk, manager->createIndex(name, record));

    bool onReceiverThread = false;
    const std::vector<UpdateItem> items = runThread(name, &onReceiverThread);
    EXPECT_TRUE(onReceiverThread);
    std::vector<int> kinds;
    for (const UpdateItem& item : items)
        kinds.push_back(item.updateType);
    EXPECT_EQ((std::vector<int>{UpdateTotals, UpdateStarted, UpdateFile, UpdateFile, UpdateFile,
                                UpdateComplete}),
              kinds);
    ASSERT_EQ(6u, items.size());
    EXPECT_EQ(3, items[0].fileCount);
    EXPECT_EQ(5 + 6 + 5, items[0].byteCount);
    EXPECT_EQ(items[0].fileCount, items[4].fileCount);
    EXPECT_EQ(items[0].byteCount, items[4].byteCount);
    EXPECT_EQ(OutcomeFinished, items[5].outcome);
    EXPECT_EQ(3, manager->getIndexRecord(name).file_indexed);
    EXPECT_EQ(CatalogueOk, manager->deleteIndex(name));
}

TEST(UpdateThread, AStopAskedBeforeTheThreadStartsIsKept)
{
    // As the progress dialog does: the update is prepared on this thread, and a stop asked
    // right after, before the thread has run at all, is what the update finds.
    TempDir app, sources, store;
    AppDirScope scope(app.path());
    for (int i = 0; i < 5; ++i)
        sources.write("f" + std::to_string(i) + ".txt", "never stored");
    CIndexManager* manager = CIndexManager::getInstance();
    IndexRecord record;
    record.location = store.path();
    record.sourceDirs = {sources.path()};
    const std::string name = "update-thread-stop";
    ASSERT_EQ(CatalogueOk, manager->createIndex(name, record));

    const std::vector<UpdateItem> items = runThread(name, nullptr, [manager] {
        manager->prepareUpdate();
        manager->setStopState(StateStopNow);
    });
    std::vector<int> kinds;
    for (const UpdateItem& item : items)
        kinds.push_back(item.updateType);
    EXPECT_EQ((std::vector<int>{UpdateTotals, UpdateComplete}), kinds);
    ASSERT_FALSE(items.empty());
    EXPECT_EQ(OutcomeStoppedNow, items.back().outcome);
    EXPECT_EQ(StateStopNow, manager->getStopState());   // never overwritten
    EXPECT_EQ(0, manager->getIndexRecord(name).file_indexed);
    EXPECT_EQ(CatalogueOk, manager->deleteIndex(name));
}

} // namespace

#include "test_updatethread.moc"
