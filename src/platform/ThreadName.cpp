#include "platform/ThreadName.h"

#include <pthread.h>

#include <algorithm>
#include <cstring>
#include <string>

void NameThisThread(const char* name)
{
    // The system refuses a longer name outright: it is cut here instead.
    const std::string kept(name, std::min<std::size_t>(std::strlen(name), 15));
    pthread_setname_np(pthread_self(), kept.c_str());
}
