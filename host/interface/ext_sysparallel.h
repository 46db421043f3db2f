// Our declarations of the host's general task API: a task runs one worker function on several
// workers of the host's pool at once and returns when all of them are done.
#ifndef VEPO_INTERFACE_EXT_SYSPARALLEL_H
#define VEPO_INTERFACE_EXT_SYSPARALLEL_H

#include "ext.h"

#ifdef __cplusplus
extern "C" {
#endif

enum t_sysparallel_priority {
  SYSPARALLEL_PRIORITY_DEFAULT = 0x00,
  SYSPARALLEL_PRIORITY_LOW = 0x00,
  SYSPARALLEL_PRIORITY_MEDIUM = 0x04,
  SYSPARALLEL_PRIORITY_HIGH = 0x08,
  SYSPARALLEL_PRIORITY_TASK_LOCAL = 0xa0
};

enum {
  SYSPARALLEL_STATE_IDLE = 0,
  SYSPARALLEL_STATE_RUN = 1,
  SYSPARALLEL_STATE_DONE = 0,
  SYSPARALLEL_STATE_QUIT = 3
};

enum {
  SYSPARALLEL_MAX_WORKERS = 64,
  SYSPARALLEL_TASK_FLAG_WORKERTRIGGERS = 0x00000001  // every worker starts at once here
};

typedef struct _sysparallel_task {
  t_object ob;
  void* obex;
  void* data;                           // the task's data, shared by its workers
  method workerproc;                    // called with each worker
  long workercount;                     // workers of the next execution
  struct _sysparallel_worker** workers;
  unsigned char priority;
  char benchmark;
  long iteration;
  double begintime;
  double endtime;
  long cancel;                          // set by sysparallel_task_cancel, for workers to poll
  struct _sysparallel_thread_pool* pool;
  long maxworkercount;
  long flags;
} t_sysparallel_task;

typedef struct _sysparallel_worker {
  t_object ob;
  void* obex;
  void* data;
  method workerproc;
  t_sysparallel_task* task;  // the task it belongs to, whose data all its workers share
  long id;                   // 0 to the task's workercount - 1
  double begintime;
  double endtime;
} t_sysparallel_worker;

long sysparallel_processorcount(void);
long sysparallel_physical_processorcount(void);
t_sysparallel_task* sysparallel_task_new(void* data, method workerproc, long maxworkercount);
t_max_err sysparallel_task_workercount(t_sysparallel_task* x, long workercount);
t_max_err sysparallel_task_execute(t_sysparallel_task* x);
t_max_err sysparallel_task_cancel(t_sysparallel_task* x);
void sysparallel_task_free(t_sysparallel_task* x);
void sysparallel_task_benchprint(t_sysparallel_task* x);
void sysparallel_task_data(t_sysparallel_task* x, void* data);
void sysparallel_task_workerproc(t_sysparallel_task* x, method workerproc);

t_sysparallel_worker* sysparallel_worker_new(void* data, method workerproc,
                                             t_sysparallel_task* task);
t_max_err sysparallel_worker_execute(t_sysparallel_worker* x);
void sysparallel_worker_free(t_sysparallel_worker* x);

#ifdef __cplusplus
}
#endif

#endif
