#pragma once

// Gives a class one process-wide instance, created on first use and never destroyed.
template <typename T>
class UISingleton
{
public:
    static T *instance()
    {
        if (!s_instance)
            s_instance = new T(nullptr);
        return s_instance;
    }
    virtual ~UISingleton() = default;

private:
    static inline T *s_instance = nullptr;
};
