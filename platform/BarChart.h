// Bar charts as the reports draw them: categories along the bottom, one bar
// per series in each, values up the side. The drawing itself is the
// platform's; the logic only says what to draw.
#pragma once

#include <string>
#include <vector>

struct BarSeries {
  std::string name;
  std::vector<double> values;   // one per category
  std::string color;            // "#2e7d32"; empty: the painter's choice
};

struct BarChart {
  std::string title;
  std::string valueTitle;       // the value axis, "Yield (%)"
  std::string categoryTitle;    // under the categories; empty: none
  std::vector<std::string> categories;
  std::vector<BarSeries> series;
  double maximum = 0;           // top of the value axis; 0: from the values
  bool counts = false;          // the values are whole numbers, and so is the axis
};

class ChartPainter {
 public:
  virtual ~ChartPainter() = default;
  // Draws the charts two to a row below `title` onto one picture of
  // width x height pixels and gives it as the bytes of a PNG file. False with
  // the reason when it cannot be drawn.
  virtual bool RenderPng(const std::string& title, const std::vector<BarChart>& charts, int width, int height,
                         std::string& png, std::string& reason) const = 0;
};
