// Base of the program's process-wide managers (catalogue, options, history): one instance,
// created on first use on whichever thread asks first, and never destroyed.
#pragma once

#include <mutex>

template <class T>
class CSingletonBase {
public:
    // The one instance; the first call creates it (its constructor loads the object's file).
    // Creation is thread-safe: the catalogue is reached from the interface and update threads.
    static T* getInstance()
    {
        std::call_once(onceFlag, [] { instance = new T; });
        return instance;
    }

    // Test seam: replaces the instance by a fresh one that loads the files of the current
    // getAppDir(). Only while no other thread uses the manager.
    static void resetForTesting()
    {
        T* old = getInstance();
        instance = new T;
        delete old;
    }

    virtual ~CSingletonBase() {}

protected:
    static T* instance;

private:
    static std::once_flag onceFlag;
};

template <class T>
T* CSingletonBase<T>::instance = nullptr;
template <class T>
std::once_flag CSingletonBase<T>::onceFlag;
