// The pool of worker threads lives in the core library.
#pragma once

#include "platform/worker_pool.h"
