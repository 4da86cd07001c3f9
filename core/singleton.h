// Base of the program's process-wide managers (catalogue, options, history): one instance,
// created on first use on whichever thread asks first, and never destroyed.
#pragma once

template <class T>
class CSingletonBase {
public:
    // The one instance; the first call creates it (its constructor loads the object's file).
    // Creation is thread-safe: the catalogue is reached from the interface and update threads.
    static T* getInstance()
    {
        static T* const created = create();
        return created;
    }

    virtual ~CSingletonBase() {}

protected:
    static T* instance;

private:
    static T* create()
    {
        instance = new T;
        return instance;
    }
};

template <class T>
T* CSingletonBase<T>::instance = nullptr;
