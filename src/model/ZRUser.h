#pragma once

#include "_ZRUser.h"

// A VK user: the signed-in user (isMe) or one of the friends.
class ZRUser : public _ZRUser
{
};
