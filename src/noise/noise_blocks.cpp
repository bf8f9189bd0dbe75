#include "noise/noise_blocks.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "core/run_control.h"
#include "core/shared/same_samples.h"
#include "core/shared/thread_team.h"

namespace tarnivel {
namespace {

constexpr int kBlockCells = 4;
constexpr int kCellsPerBlock = kBlockCells * kBlockCells;
// About 200 us of reading per thread, below which a team costs more than
// it saves.
constexpr std::int64_t kSamplesPerThread = std::int64_t{1} << 18;

int team_for(std::int64_t samples, int threads) {
  RunControl control;
  control.threads = threads;
  return team_for_work(control, samples, kSamplesPerThread);
}

template <typename T>
double sample(const PlaneRows<T>& plane, int r, int c) {
  return value_or_nan(plane.values[plane.rows[r] + static_cast<std::int64_t>(c) * plane.height]) -
         plane.offset;
}

struct Clipping {
  bool at_white = false, at_black = false;
  double top = 0, bottom = 0;
};

struct Counts {
  std::int64_t values = 0, top = 0, bottom = 0, near = 0;
  double lowest = std::numeric_limits<double>::infinity();
  double highest = -std::numeric_limits<double>::infinity();
};

// A share as R's mean() of a logical takes it.
double share(std::int64_t count, std::int64_t total) {
  return static_cast<double>(static_cast<long double>(count) / total);
}

// Two passes over all the samples, per column so that the counts add in
// any order: the extremes, then how many sit at and near them.
template <typename T>
Clipping clipping_of(const PlaneRows<T>& plane, double white, int team) {
  const int rows = static_cast<int>(plane.rows.size());
  std::vector<Counts> columns(plane.width);
  for_each_chunk(team, plane.width, 16, [&](std::int64_t first, std::int64_t last) {
    for (std::int64_t c = first; c < last; ++c) {
      Counts& k = columns[c];
      for (int r = 0; r < rows; ++r) {
        const double v = sample(plane, r, static_cast<int>(c));
        if (std::isnan(v)) continue;
        ++k.values;
        k.lowest = std::min(k.lowest, v);
        k.highest = std::max(k.highest, v);
      }
    }
  });
  Counts all;
  for (const Counts& k : columns) {
    all.values += k.values;
    all.lowest = std::min(all.lowest, k.lowest);
    all.highest = std::max(all.highest, k.highest);
  }
  Clipping clip;
  if (all.values == 0) return clip;
  clip.top = all.highest;
  clip.bottom = all.lowest;
  const double near_limit = clip.bottom + 0.005 * std::max(white, clip.top - clip.bottom);
  for_each_chunk(team, plane.width, 16, [&](std::int64_t first, std::int64_t last) {
    for (std::int64_t c = first; c < last; ++c) {
      Counts& k = columns[c];
      for (int r = 0; r < rows; ++r) {
        const double v = sample(plane, r, static_cast<int>(c));
        k.top += v == clip.top;
        k.bottom += v == clip.bottom;
        k.near += v > clip.bottom && v <= near_limit;
      }
    }
  });
  for (const Counts& k : columns) {
    all.top += k.top;
    all.bottom += k.bottom;
    all.near += k.near;
  }
  clip.at_white = share(all.top, all.values) >= 0.001;
  clip.at_black = share(all.bottom, all.values) >= 0.01 && share(all.near, all.values) >= 0.002;
  return clip;
}

struct Cell {
  double mean, detail;
  bool usable;
};

template <typename T>
Cell cell_at(const PlaneRows<T>& plane, const Clipping& clip, int ci, int cj) {
  const double a = sample(plane, 2 * ci, 2 * cj);
  const double b = sample(plane, 2 * ci, 2 * cj + 1);
  const double c = sample(plane, 2 * ci + 1, 2 * cj);
  const double d = sample(plane, 2 * ci + 1, 2 * cj + 1);
  Cell cell{(a + b + c + d) / 4, (a - b - c + d) / 2, false};
  if (std::isnan(cell.mean) || std::isnan(cell.detail)) return cell;
  const bool white = clip.at_white && std::max({a, b, c, d}) >= clip.top;
  const bool black = clip.at_black && std::min({a, b, c, d}) <= clip.bottom;
  cell.usable = !white && !black;
  return cell;
}

// The cells of block column bj and of the cell column on either side, for
// the Laplacian.
struct CellColumns {
  int first;  // cell column of columns[0]
  int rows;
  std::vector<Cell> cells;
  const Cell& at(int ci, int cj) const { return cells[(cj - first) * rows + ci]; }
};

template <typename T>
CellColumns cells_around(const PlaneRows<T>& plane, const Clipping& clip, int bj, int cell_rows,
                         int cell_cols) {
  CellColumns around;
  around.first = std::max(0, bj * kBlockCells - 1);
  const int last = std::min(cell_cols - 1, bj * kBlockCells + kBlockCells);
  around.rows = cell_rows;
  around.cells.reserve(static_cast<std::size_t>(last - around.first + 1) * cell_rows);
  for (int cj = around.first; cj <= last; ++cj)
    for (int ci = 0; ci < cell_rows; ++ci) around.cells.push_back(cell_at(plane, clip, ci, cj));
  return around;
}

// Each mean summed in long double, cell rows within a cell column first,
// as R's colMeans() sums a block's cells.
void add_block_column(const CellColumns& around, int bj, int block_rows, int cell_cols,
                      NoiseBlocks& out) {
  const int cell_rows = around.rows;
  for (int bi = 0; bi < block_rows; ++bi) {
    long double mean = 0, variance = 0, texture = 0;
    bool usable = true, inside = true;
    for (int j = 0; j < kBlockCells; ++j) {
      const int cj = bj * kBlockCells + j;
      for (int i = 0; i < kBlockCells; ++i) {
        const int ci = bi * kBlockCells + i;
        const Cell& cell = around.at(ci, cj);
        usable = usable && cell.usable;
        mean += cell.mean;
        variance += cell.detail * cell.detail;
        if (ci < 1 || cj < 1 || ci > cell_rows - 2 || cj > cell_cols - 2) {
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
    if (!usable || !inside || std::isnan(texture_level)) continue;
    out.mean.push_back(static_cast<double>(mean / kCellsPerBlock));
    out.variance.push_back(static_cast<double>(variance / kCellsPerBlock));
    out.texture.push_back(texture_level);
  }
}

}  // namespace

template <typename T>
NoiseBlocks noise_blocks(const PlaneRows<T>& plane, double white, int threads) {
  const int rows = static_cast<int>(plane.rows.size());
  const int team = team_for(static_cast<std::int64_t>(rows) * plane.width, threads);
  const Clipping clip = clipping_of(plane, white, team);
  const int cell_rows = rows / (2 * kBlockCells) * kBlockCells;
  const int cell_cols = plane.width / (2 * kBlockCells) * kBlockCells;
  const int block_rows = cell_rows / kBlockCells;
  const int block_cols = cell_cols / kBlockCells;
  std::vector<NoiseBlocks> columns(block_cols);
  for_each_chunk(team, block_cols, 1, [&](std::int64_t first, std::int64_t last) {
    for (std::int64_t bj = first; bj < last; ++bj) {
      const int b = static_cast<int>(bj);
      add_block_column(cells_around(plane, clip, b, cell_rows, cell_cols), b, block_rows,
                       cell_cols, columns[bj]);
    }
  });
  NoiseBlocks all;
  for (const NoiseBlocks& column : columns) {
    all.mean.insert(all.mean.end(), column.mean.begin(), column.mean.end());
    all.variance.insert(all.variance.end(), column.variance.begin(), column.variance.end());
    all.texture.insert(all.texture.end(), column.texture.begin(), column.texture.end());
  }
  return all;
}

template NoiseBlocks noise_blocks(const PlaneRows<double>&, double, int);
template NoiseBlocks noise_blocks(const PlaneRows<int>&, double, int);

}  // namespace tarnivel
