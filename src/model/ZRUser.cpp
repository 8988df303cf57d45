#include "ZRUser.h"
