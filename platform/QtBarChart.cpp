#include "platform/QtBarChart.h"

#include <QApplication>
#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QBuffer>
#include <QGraphicsLayout>
#include <QGraphicsScene>
#include <QImage>
#include <QPainter>
#include <QValueAxis>
#include <algorithm>
#include <cmath>

namespace {

// Larger pictures are refused rather than allocated: 8000 x 8000 is 256 MB.
constexpr int MaxSide = 8000;
constexpr int TitleHeight = 44;

}  // namespace

QChart* NewQtChart(const BarChart& chart) {
  auto* qchart = new QChart;
  qchart->setTitle(QString::fromStdString(chart.title));
  qchart->setAnimationOptions(QChart::NoAnimation);
  auto* bars = new QBarSeries(qchart);
  double highest = 0;
  for (const BarSeries& series : chart.series) {
    auto* set = new QBarSet(QString::fromStdString(series.name));
    for (double value : series.values) {
      *set << value;
      if (std::isfinite(value)) highest = std::max(highest, value);
    }
    if (!series.color.empty()) set->setColor(QColor(QString::fromStdString(series.color)));
    bars->append(set);
  }
  // Values on the bars while there is room for them.
  bars->setLabelsVisible(chart.categories.size() * chart.series.size() <= 12);
  bars->setLabelsPosition(QAbstractBarSeries::LabelsInsideEnd);
  bars->setLabelsPrecision(3);
  qchart->addSeries(bars);
  auto* categories = new QBarCategoryAxis(qchart);
  for (const std::string& category : chart.categories) categories->append(QString::fromStdString(category));
  // Long names are slanted and many short ones made smaller, so that they
  // need not be cut short.
  size_t letters = 0;
  for (const std::string& category : chart.categories) letters += category.size();
  const size_t count = chart.categories.size();
  const bool slanted = count > 0 && letters / count > 6 && letters + 2 * count > 48;
  if (slanted) categories->setLabelsAngle(-40);
  // Past that, every name would be cut to "...": the axis title says what they are.
  categories->setLabelsVisible(slanted || count <= 20 || letters <= 62);
  categories->setTitleText(QString::fromStdString(chart.categoryTitle));
  if (count > 8) {
    QFont small = categories->labelsFont();
    small.setPointSizeF(small.pointSizeF() * 0.8);
    categories->setLabelsFont(small);
  }
  qchart->addAxis(categories, Qt::AlignBottom);
  bars->attachAxis(categories);
  auto* values = new QValueAxis(qchart);
  values->setTitleText(QString::fromStdString(chart.valueTitle));
  // Five steps at least, so that an axis of counts never shows fractions.
  values->setRange(0, chart.maximum > 0 ? chart.maximum : std::max(chart.counts ? 5.0 : 1.0, std::ceil(highest)));
  values->applyNiceNumbers();
  values->setLabelFormat(QStringLiteral("%i"));
  qchart->addAxis(values, Qt::AlignLeft);
  bars->attachAxis(values);
  // One series needs no legend: the title and the axis name it.
  qchart->legend()->setVisible(chart.series.size() > 1);
  return qchart;
}

bool QtChartPainter::RenderPng(const std::string& title, const std::vector<BarChart>& charts, int width,
                               int height, std::string& png, std::string& reason) const {
  if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
    reason = "Charts cannot be drawn without a QApplication";
    return false;
  }
  if (width < 100 || height < 100 || width > MaxSide || height > MaxSide) {
    reason = "A picture of " + std::to_string(width) + " x " + std::to_string(height) + " pixels is not drawn";
    return false;
  }
  QImage image(width, height, QImage::Format_RGB32);
  if (image.isNull()) {
    reason = "No memory for a picture of " + std::to_string(width) + " x " + std::to_string(height) + " pixels";
    return false;
  }
  image.fill(Qt::white);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  QFont font = painter.font();
  font.setPointSize(14);
  font.setBold(true);
  painter.setFont(font);
  painter.drawText(QRect(0, 0, width, TitleHeight), Qt::AlignCenter, QString::fromStdString(title));

  // The charts live in a scene of their own, laid out two to a row.
  QGraphicsScene scene;
  const int columns = charts.size() > 1 ? 2 : 1;
  const int rows = std::max<int>(1, static_cast<int>((charts.size() + columns - 1) / columns));
  const QSizeF cell(static_cast<double>(width) / columns, static_cast<double>(height - TitleHeight) / rows);
  for (size_t i = 0; i < charts.size(); ++i) {
    QChart* chart = NewQtChart(charts[i]);
    scene.addItem(chart);   // the scene owns it
    chart->setGeometry(QRectF(QPointF(cell.width() * static_cast<double>(i % columns),
                                      cell.height() * static_cast<double>(i / columns)),
                              cell));
    // Laid out now: nothing else will run the posted layout request before drawing.
    if (chart->layout()) chart->layout()->activate();
  }
  QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
  const QRectF area(0, 0, width, height - TitleHeight);
  scene.setSceneRect(area);
  scene.render(&painter, QRectF(0, TitleHeight, width, height - TitleHeight), area);
  painter.end();

  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  if (!image.save(&buffer, "PNG")) {
    reason = "The picture could not be encoded as PNG";
    return false;
  }
  png.assign(bytes.constData(), static_cast<size_t>(bytes.size()));
  return true;
}
