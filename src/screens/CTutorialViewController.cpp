#include "CTutorialViewController.h"
