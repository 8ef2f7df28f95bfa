// Bar charts drawn with Qt Charts, on the screen and into PNG pictures.
// Needs a QApplication (offscreen will do).
#pragma once

#include "platform/BarChart.h"

#include <QChart>

// A new chart showing `chart`; the caller owns it (a QChartView takes it).
QChart* NewQtChart(const BarChart& chart);

class QtChartPainter : public ChartPainter {
 public:
  bool RenderPng(const std::string& title, const std::vector<BarChart>& charts, int width, int height,
                 std::string& png, std::string& reason) const override;
};
