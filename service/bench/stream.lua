-- wrk script: GET the stream of song SONG (a 10 MB file), bearer token
-- from the TOKEN environment variable.
wrk.method = "GET"
wrk.headers["Authorization"] = "Bearer " .. os.getenv("TOKEN")
wrk.path = "/api/songs/" .. os.getenv("SONG") .. "/stream"

done = function(summary, latency, requests)
  io.write(string.format("p50 %.2f ms, p99 %.2f ms, errors %d non-2xx %d\n",
    latency:percentile(50) / 1000, latency:percentile(99) / 1000,
    summary.errors.connect + summary.errors.read + summary.errors.write + summary.errors.timeout,
    summary.errors.status))
end
