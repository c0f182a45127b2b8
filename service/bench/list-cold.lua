-- wrk script: GET /api/songs with a page of 50 and a different keyword on
-- every request ("天 0", "天 1", ...), so that no earlier result is reused
-- and every request scans the space's 20,000 songs.
local counter = 0
request = function()
  counter = counter + 1
  return wrk.format("GET", "/api/songs?pageNum=1&pageSize=50&keyword=%E5%A4%A9+" .. (counter % 20000),
    { ["Authorization"] = "Bearer " .. os.getenv("TOKEN") })
end

done = function(summary, latency, requests)
  io.write(string.format("p50 %.2f ms, p99 %.2f ms, errors %d non-2xx %d\n",
    latency:percentile(50) / 1000, latency:percentile(99) / 1000,
    summary.errors.connect + summary.errors.read + summary.errors.write + summary.errors.timeout,
    summary.errors.status))
end
