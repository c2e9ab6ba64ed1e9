/*
 * Backs critical_section with a pthread mutex of the recursive type, so the thread that owns it
 * may lock it again; each lock needs a matching unlock. The mutex sits behind a pointer, so the
 * public header needs no pthread include.
 */
#include "platform/critical_section.h"

#include <pthread.h>

#include <system_error>

namespace platform {

struct critical_section::native {
    pthread_mutex_t mutex;
};

critical_section::critical_section() : native_(std::make_unique<native>()) {
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    const int rc = pthread_mutex_init(&native_->mutex, &attr);
    // The attributes are destroyed before the result is checked, so they are released on the
    // throwing path too.
    pthread_mutexattr_destroy(&attr);
    if (rc != 0)
        throw std::system_error(rc, std::generic_category(), "pthread_mutex_init");
}

critical_section::~critical_section() { pthread_mutex_destroy(&native_->mutex); }

void critical_section::lock() noexcept { pthread_mutex_lock(&native_->mutex); }

void critical_section::unlock() noexcept { pthread_mutex_unlock(&native_->mutex); }

} // namespace platform
