// The worker thread of an index update: runs the catalogue's update for one index and turns
// each progress event into the queued Qt signal report(UpdateItem).
#pragma once

#include <QMetaType>
#include <QThread>

#include <string>

#include "core/updateitem.h"

Q_DECLARE_METATYPE(UpdateItem)

class CUpdateThread : public QThread {
    Q_OBJECT

public:
    // A thread without a parent; registers UpdateItem as the meta-type "UpdateItem".
    CUpdateThread();
    ~CUpdateThread() override;

    // The index to update; set by the creator before start().
    std::string indexName;

    // Emits report with a copy of the item; called on the update thread.
    void relayProgress(const UpdateItem& item);

signals:
    void report(UpdateItem item);

protected:
    void run() override;
};
