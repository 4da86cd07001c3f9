// The update thread: runs CIndexManager::updateIndex off the interface thread and relays its
// progress events as the signal report(UpdateItem).
#include "core/updatethread.h"

#include <exception>
#include <iostream>

#include "core/indexmanager.h"

CUpdateThread::CUpdateThread() : QThread(nullptr)
{
    qRegisterMetaType<UpdateItem>("UpdateItem");
}

CUpdateThread::~CUpdateThread() = default;

void CUpdateThread::relayProgress(const UpdateItem& item)
{
    emit report(item);
}

void CUpdateThread::run()
{
    const ProgressCallback progress = [this](const UpdateItem& item) { relayProgress(item); };
    // The update reports its own failures; this guard only keeps anything unforeseen from
    // leaving the thread, which would end the process, and still tells the receiver that the
    // update is over.
    try {
        CIndexManager::getInstance()->updateIndex(indexName, progress);
        return;
    } catch (const std::exception& e) {
        std::cerr << "Index update of \"" << indexName << "\" ended by an error: " << e.what()
                  << std::endl;
    } catch (...) {
        std::cerr << "Index update of \"" << indexName << "\" ended by an unknown error"
                  << std::endl;
    }
    UpdateItem complete;
    complete.updateType = UpdateComplete;
    complete.outcome = OutcomeFailed;
    relayProgress(complete);
}
