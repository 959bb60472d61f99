import { CHART_HEIGHT, CHART_WIDTH, chartMaximum, polylinePoints } from './chart';

export interface ChartSeries {
  label: string;
  color: string;
  values: number[];
}

export function LineChart({ title, series }: { title: string; series: ChartSeries[] }) {
  const max = chartMaximum(series.map((item) => item.values));
  return (
    <div className="analytics-line-chart">
      <div className="chart-lines" aria-hidden="true">
        <span />
        <span />
        <span />
        <span />
        <span />
      </div>
      <svg
        role="img"
        aria-label={title}
        viewBox={`0 0 ${CHART_WIDTH} ${CHART_HEIGHT}`}
        preserveAspectRatio="none"
      >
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
    </div>
  );
}
