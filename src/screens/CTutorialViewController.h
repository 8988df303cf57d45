#pragma once

#include "ViewController.h"

class CTutorialViewController : public ViewController
{
    Q_OBJECT
};
