#include "noise/noise_blocks.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>

#include "core/run_control.h"
#include "core/shared/same_samples.h"
#include "core/shared/thread_team.h"

namespace tarnivel {
namespace {

constexpr int kBlockCells = 4;
constexpr int kCellsPerBlock = kBlockCells * kBlockCells;
constexpr int kBlockSide = 2 * kBlockCells;
// About a millisecond of work per thread (five nanoseconds a sample): on a
// shared machine a team's last thread may wait that long for a core.
constexpr std::int64_t kSamplesPerThread = std::int64_t{1} << 17;

constexpr double kInfinity = std::numeric_limits<double>::infinity();

template <typename T>
double sample(const PlaneRows<T>& plane, int r, int c) {
  return value_or_nan(plane.values[plane.rows[r] + static_cast<std::int64_t>(c) * plane.height]) -
         plane.offset;
}

// The lowest and highest value of some samples and how many hold each.
struct Extremes {
  std::int64_t values = 0, at_low = 0, at_high = 0;
  double low = kInfinity, high = -kInfinity;

  void add(double v) {
    if (std::isnan(v)) return;
    ++values;
    if (v < low) {
      low = v;
      at_low = 0;
    }
    at_low += v == low;
    if (v > high) {
      high = v;
      at_high = 0;
    }
    at_high += v == high;
  }
  void merge(const Extremes& other) {
    values += other.values;
    if (other.low < low) {
      low = other.low;
      at_low = 0;
    }
    if (other.low == low) at_low += other.at_low;
    if (other.high > high) {
      high = other.high;
      at_high = 0;
    }
    if (other.high == high) at_high += other.at_high;
  }
};

struct Cell {
  double mean, detail, low, high;
  bool complete;  // no sample missing
};

template <typename T>
Cell cell_at(const PlaneRows<T>& plane, int ci, int cj) {
  const double a = sample(plane, 2 * ci, 2 * cj);
  const double b = sample(plane, 2 * ci, 2 * cj + 1);
  const double c = sample(plane, 2 * ci + 1, 2 * cj);
  const double d = sample(plane, 2 * ci + 1, 2 * cj + 1);
  Cell cell{(a + b + c + d) / 4, (a - b - c + d) / 2, 0, 0, false};
  cell.complete = !std::isnan(cell.mean) && !std::isnan(cell.detail);
  if (cell.complete) {
    cell.low = std::min({a, b, c, d});
    cell.high = std::max({a, b, c, d});
  }
  return cell;
}

struct BlockGrid {
  int cell_rows, cell_cols, block_rows, block_cols;
};

BlockGrid grid_of(int rows, int cols) {
  const int cell_rows = rows / kBlockSide * kBlockCells;
  const int cell_cols = cols / kBlockSide * kBlockCells;
  return {cell_rows, cell_cols, cell_rows / kBlockCells, cell_cols / kBlockCells};
}

// The cells of block column bj and of the cell column on either side, for
// the Laplacian.
struct CellColumns {
  int first;  // the cell column of the first
  int rows;
  std::vector<Cell> cells;
  const Cell& at(int ci, int cj) const { return cells[(cj - first) * rows + ci]; }
};

template <typename T>
CellColumns cells_around(const PlaneRows<T>& plane, const BlockGrid& g, int bj) {
  CellColumns around;
  around.first = std::max(0, bj * kBlockCells - 1);
  around.rows = g.cell_rows;
  const int last = std::min(g.cell_cols - 1, bj * kBlockCells + kBlockCells);
  around.cells.reserve(static_cast<std::size_t>(last - around.first + 1) * g.cell_rows);
  for (int cj = around.first; cj <= last; ++cj)
    for (int ci = 0; ci < g.cell_rows; ++ci) around.cells.push_back(cell_at(plane, ci, cj));
  return around;
}

// A block before the clipping test, which needs the whole plane's extremes.
struct Candidate {
  double mean, variance, texture, low, high;
};

// Each mean summed in long double, cell rows within a cell column first,
// as R's colMeans() sums a block's cells. Blocks with a missing sample or
// on the border of the cells are left out.
void add_candidates(const CellColumns& around, const BlockGrid& g, int bj,
                    std::vector<Candidate>& out) {
  for (int bi = 0; bi < g.block_rows; ++bi) {
    long double mean = 0, variance = 0, texture = 0;
    double low = kInfinity, high = -kInfinity;
    bool complete = true, inside = true;
    for (int j = 0; j < kBlockCells; ++j) {
      const int cj = bj * kBlockCells + j;
      for (int i = 0; i < kBlockCells; ++i) {
        const int ci = bi * kBlockCells + i;
        const Cell& cell = around.at(ci, cj);
        complete = complete && cell.complete;
        mean += cell.mean;
        variance += cell.detail * cell.detail;
        low = std::min(low, cell.low);
        high = std::max(high, cell.high);
        if (ci < 1 || cj < 1 || ci > g.cell_rows - 2 || cj > g.cell_cols - 2) {
          inside = false;
          continue;
        }
        const double laplacian = 4 * cell.mean - around.at(ci - 1, cj).mean -
                                 around.at(ci + 1, cj).mean - around.at(ci, cj - 1).mean -
                                 around.at(ci, cj + 1).mean;
        texture += laplacian * laplacian;
      }
    }
    const double texture_level = static_cast<double>(texture / kCellsPerBlock) / 5;
    if (!complete || !inside || std::isnan(texture_level)) continue;
    out.push_back({static_cast<double>(mean / kCellsPerBlock),
                   static_cast<double>(variance / kCellsPerBlock), texture_level, low, high});
  }
}

// One unit of work: a block column of a plane, with the sample columns it
// covers (the last also those right of the blocks) for the extremes.
struct Item {
  std::size_t plane;
  int bj;
  int first_column, end_column;
  Extremes extremes;
  std::int64_t near = 0;
  std::vector<Candidate> candidates;
};

template <typename T>
std::vector<Item> items_of(const std::vector<PlaneRows<T>>& planes,
                           const std::vector<BlockGrid>& grids) {
  std::vector<Item> items;
  for (std::size_t p = 0; p < planes.size(); ++p) {
    for (int bj = 0; bj < grids[p].block_cols; ++bj) {
      const bool last = bj + 1 == grids[p].block_cols;
      items.push_back({p, bj, bj * kBlockSide, last ? planes[p].width : (bj + 1) * kBlockSide,
                       {}, 0, {}});
    }
  }
  return items;
}

template <typename T, typename F>
void each_sample_of(const PlaneRows<T>& plane, const Item& item, F f) {
  const int rows = static_cast<int>(plane.rows.size());
  for (int c = item.first_column; c < item.end_column; ++c)
    for (int r = 0; r < rows; ++r) f(sample(plane, r, c));
}

// A share as R's mean() of a logical takes it.
double share(std::int64_t count, std::int64_t total) {
  return static_cast<double>(static_cast<long double>(count) / total);
}

struct Clipping {
  bool at_white = false, at_black = false;
  double top = 0, bottom = 0, near_limit = 0;
};

}  // namespace

// One pass over every sample gives the blocks and the extremes; a second,
// for the planes whose lowest value is common, counts the values just above
// it. Sums of counts over items, in any order, are the same.
template <typename T>
std::vector<NoiseBlocks> noise_blocks(const std::vector<PlaneRows<T>>& planes,
                                      const std::vector<double>& white, int threads) {
  std::int64_t samples = 0;
  std::vector<BlockGrid> grids;
  for (const PlaneRows<T>& plane : planes) {
    samples += static_cast<std::int64_t>(plane.rows.size()) * plane.width;
    grids.push_back(grid_of(static_cast<int>(plane.rows.size()), plane.width));
  }
  RunControl control;
  control.threads = threads;
  const int team = team_for_work(control, samples, kSamplesPerThread);
  std::vector<Item> items = items_of(planes, grids);
  const std::int64_t count = static_cast<std::int64_t>(items.size());
  for_each_chunk(team, count, 1, [&](std::int64_t first, std::int64_t last) {
    for (std::int64_t i = first; i < last; ++i) {
      Item& item = items[i];
      const PlaneRows<T>& plane = planes[item.plane];
      each_sample_of(plane, item, [&](double v) { item.extremes.add(v); });
      add_candidates(cells_around(plane, grids[item.plane], item.bj), grids[item.plane], item.bj,
                     item.candidates);
    }
  });
  std::vector<Extremes> extremes(planes.size());
  for (const Item& item : items) extremes[item.plane].merge(item.extremes);
  std::vector<Clipping> clips(planes.size());
  bool count_near = false;
  for (std::size_t p = 0; p < planes.size(); ++p) {
    const Extremes& e = extremes[p];
    if (e.values == 0) continue;
    clips[p] = {share(e.at_high, e.values) >= 0.001, share(e.at_low, e.values) >= 0.01, e.high,
                e.low, e.low + 0.005 * std::max(white[p], e.high - e.low)};
    count_near = count_near || clips[p].at_black;
  }
  if (count_near) {
    for_each_chunk(team, count, 1, [&](std::int64_t first, std::int64_t last) {
      for (std::int64_t i = first; i < last; ++i) {
        Item& item = items[i];
        const Clipping& clip = clips[item.plane];
        if (!clip.at_black) continue;
        each_sample_of(planes[item.plane], item, [&](double v) {
          item.near += v > clip.bottom && v <= clip.near_limit;
        });
      }
    });
    std::vector<std::int64_t> near(planes.size(), 0);
    for (const Item& item : items) near[item.plane] += item.near;
    for (std::size_t p = 0; p < planes.size(); ++p)
      clips[p].at_black = clips[p].at_black && share(near[p], extremes[p].values) >= 0.002;
  }
  std::vector<NoiseBlocks> out(planes.size());
  for (const Item& item : items) {
    const Clipping& clip = clips[item.plane];
    NoiseBlocks& to = out[item.plane];
    for (const Candidate& c : item.candidates) {
      const bool clipped =
          (clip.at_white && c.high >= clip.top) || (clip.at_black && c.low <= clip.bottom);
      if (clipped) continue;
      to.mean.push_back(c.mean);
      to.variance.push_back(c.variance);
      to.texture.push_back(c.texture);
    }
  }
  return out;
}

template std::vector<NoiseBlocks> noise_blocks(const std::vector<PlaneRows<double>>&,
                                               const std::vector<double>&, int);
template std::vector<NoiseBlocks> noise_blocks(const std::vector<PlaneRows<int>>&,
                                               const std::vector<double>&, int);

}  // namespace tarnivel
