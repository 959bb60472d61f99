import { CHART_HEIGHT, CHART_WIDTH, chartMaximum, chartPoints, pointPercent, polylinePoints, valueTicks } from './chart';

export interface ChartSeries {
  label: string;
  color: string;
  values: number[];
}

/**
 * A line chart with its value axis, the day under each point, each point's value over it and a
 * legend: a line alone tells neither how many messages went out nor on which day.
 */
export function LineChart({
  title,
  series,
  labels,
  formatValue,
}: {
  title: string;
  series: ChartSeries[];
  /** One label per point (the day), in the order of the values. */
  labels: string[];
  formatValue: (value: number) => string;
}) {
  const max = chartMaximum(series.map((item) => item.values));
  const positions = chartPoints(labels.map(() => 0), max).map(pointPercent);
  return (
    <figure className="analytics-chart">
      <div className="analytics-chart-body">
        <div className="chart-value-axis" aria-hidden="true">
          {valueTicks(max).map((tick) => (
            <span key={tick.value} style={{ top: `${tick.top}%` }}>
              {formatValue(tick.value)}
            </span>
          ))}
        </div>
        <div className="analytics-line-chart">
          <div className="chart-lines" aria-hidden="true">
            <span />
            <span />
            <span />
            <span />
            <span />
          </div>
          <svg role="img" aria-label={title} viewBox={`0 0 ${CHART_WIDTH} ${CHART_HEIGHT}`} preserveAspectRatio="none">
            <title>{title}</title>
            {series.map((item) => (
              <polyline
                key={item.label}
                points={polylinePoints(item.values, max)}
                fill="none"
                stroke={item.color}
                strokeWidth={4}
                strokeLinecap="round"
                strokeLinejoin="round"
                vectorEffect="non-scaling-stroke"
              >
                <title>{item.label}</title>
              </polyline>
            ))}
          </svg>
          {series.map((item) =>
            chartPoints(item.values, max).map((point, index) => {
              const at = pointPercent(point);
              return (
                <span
                  key={`${item.label}-${index}`}
                  className="chart-point"
                  aria-hidden="true"
                  style={{ left: `${at.left}%`, top: `${at.top}%`, borderColor: item.color }}
                >
                  <span className="chart-point-value">{formatValue(item.values[index])}</span>
                </span>
              );
            }),
          )}
        </div>
        <div className="chart-day-axis" aria-hidden="true">
          {labels.map((label, index) => (
            <span key={index} style={{ left: `${positions[index]?.left ?? 0}%` }}>
              {label}
            </span>
          ))}
        </div>
      </div>
      <figcaption className="chart-legend">
        {series.map((item) => (
          <span key={item.label}>
            <i style={{ background: item.color }} aria-hidden="true" />
            {item.label}
          </span>
        ))}
      </figcaption>
      {/* The figures as text, for screen readers: the drawing itself is one image. */}
      <ul className="sr-only">
        {series.flatMap((item) =>
          item.values.map((value, index) => (
            <li key={`${item.label}-${index}`}>
              {labels[index]}: {formatValue(value)} {item.label}
            </li>
          )),
        )}
      </ul>
    </figure>
  );
}
