#pragma once

#include "ViewController.h"

// The play queue.
class CPlaylistViewController : public ViewController
{
};
